#include "web/SecretSessionStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QtDebug>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace qv {

namespace {

struct KeyringOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
    bool timedOut = false;
};

// Runs one QtKeychain job and awaits its end without blocking the event loop. A job that does not
// answer in time is left to delete itself whenever it finishes (deleting it earlier would pull the
// object from under its pending callback).
template <typename Job> QCoro::Task<KeyringOutcome> runJob(Job* job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    // Listening starts before the job does, so an answer cannot slip by.
    auto finished = qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished, timeout);
    job->start();
    const auto answer = co_await finished;
    KeyringOutcome outcome;
    if (!answer) {
        job->setAutoDelete(true);
        outcome.timedOut = true;
        outcome.errorString = QStringLiteral("the keyring did not answer in time");
        co_return outcome;
    }
    outcome.error = job->error();
    outcome.errorString = job->errorString();
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        if (outcome.error == QKeychain::NoError) {
            outcome.data = job->textData().toUtf8();
        }
    }
    delete job;
    co_return outcome;
}

// What the Secret Service holds under our service and key, asked without unlocking anything (so no
// prompt): QtKeychain reports a read that a locked keyring refused as "not found" and a removal it
// refused as done, so its answers alone cannot tell a refusal from an empty keyring.
struct KeyringItems {
    bool reachable = false; // a Secret Service answered
    int unlocked = 0;
    int locked = 0;
};

QCoro::Task<KeyringItems> findItems(QString service, QString key, std::chrono::milliseconds timeout) {
    KeyringItems items;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return items;
    }
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which QtKeychain keeps an entry: the service as "server", the key as "user".
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = co_await bus.asyncCall(search, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        co_return items;
    }
    items.reachable = true;
    const auto count = [](const QVariant& paths) {
        return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(paths).size());
    };
    items.unlocked = count(reply.arguments().at(0));
    items.locked = count(reply.arguments().at(1));
    co_return items;
}

SessionStoreError refusal(const QString& detail) {
    return SessionStoreError(
        QStringLiteral("Quorvane couldn't read the sign-in session from the keyring (%1).").arg(detail));
}

} // namespace

SecretSessionStore::SecretSessionStore(std::shared_ptr<FileSessionStore> fallback, QString service,
                                       QString key, std::chrono::milliseconds timeout)
    : m_fallback(std::move(fallback))
    , m_service(std::move(service))
    , m_key(std::move(key))
    , m_timeout(timeout) {}

QCoro::Task<std::optional<QByteArray>> SecretSessionStore::read() {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    const KeyringOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error == QKeychain::NoError && !outcome.timedOut) {
        m_lastLocation = Location::keyring;
        co_return outcome.data;
    }
    if (outcome.timedOut) {
        throw refusal(outcome.errorString);
    }
    const KeyringItems items = co_await findItems(m_service, m_key, m_timeout);
    if (items.unlocked + items.locked > 0) {
        // There is a session, but the keyring would not give it (locked, or access refused).
        throw refusal(items.locked > 0 ? QStringLiteral("the keyring is locked") : outcome.errorString);
    }
    if (auto data = m_fallback->read()) {
        m_lastLocation = Location::file;
        co_return data;
    }
    m_lastLocation = Location::none;
    co_return std::nullopt;
}

QCoro::Task<void> SecretSessionStore::write(QByteArray data) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setTextData(QString::fromUtf8(data));
    const KeyringOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error == QKeychain::NoError && !outcome.timedOut) {
        try {
            m_fallback->remove();
        } catch (const SessionStoreError& error) {
            // The keyring holds the new session, which is read first; the old file only lingers.
            qWarning("Quorvane: %s", error.what());
        }
        m_lastLocation = Location::keyring;
        co_return;
    }
    // Only where no Secret Service runs at all does the owner-only file take the session; a keyring
    // that is there but refuses (locked, access denied, no answer) is not bypassed.
    const KeyringItems items =
        outcome.timedOut ? KeyringItems{true, 0, 0} : co_await findItems(m_service, m_key, m_timeout);
    if (items.reachable) {
        throw SessionStoreError(
            QStringLiteral("Quorvane couldn't store the sign-in session in the keyring: %1")
                .arg(outcome.errorString));
    }
    qInfo("Quorvane: no keyring answered (%s); keeping the sign-in session in an owner-only file",
          qPrintable(outcome.errorString));
    m_fallback->write(data);
    m_lastLocation = Location::file;
}

QCoro::Task<void> SecretSessionStore::remove() {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    const KeyringOutcome outcome = co_await runJob(job, m_timeout);
    // A locked keyring whose unlock prompt was dismissed reports the removal as done and keeps the
    // entry: what is left is asked of the Secret Service itself.
    const KeyringItems items = co_await findItems(m_service, m_key, m_timeout);
    m_fallback->remove();
    if (outcome.timedOut || items.unlocked + items.locked > 0) {
        throw SessionStoreError(
            QStringLiteral("Quorvane couldn't remove the sign-in session from the keyring (%1).")
                .arg(items.locked > 0 ? QStringLiteral("the keyring is locked") : outcome.errorString));
    }
    m_lastLocation = Location::none;
}

} // namespace qv
