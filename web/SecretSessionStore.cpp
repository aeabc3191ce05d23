#include "web/SecretSessionStore.h"

#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

#include <qt6keychain/keychain.h>

namespace qv {

namespace {

struct KeyringOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
    bool timedOut = false;
};

// No keyring to talk to: the owner-only file takes its place.
bool keyringUnavailable(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

// Runs one QtKeychain job to its end in a local event loop. A job that does not answer in time is left
// to delete itself whenever it finishes (deleting it earlier would pull the object from under its
// pending callback).
template <typename Job, typename Setup>
KeyringOutcome runJob(Job* job, std::chrono::milliseconds timeout, Setup setup) {
    job->setAutoDelete(false);
    setup(*job);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    job->start();
    if (!finished) {
        loop.exec();
    }
    KeyringOutcome outcome;
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        outcome.error = QKeychain::OtherError;
        outcome.timedOut = true;
        outcome.errorString = QStringLiteral("the keyring did not answer in time");
        return outcome;
    }
    outcome.error = job->error();
    outcome.errorString = job->errorString();
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        if (outcome.error == QKeychain::NoError) {
            outcome.data = job->textData().toUtf8();
        }
    }
    delete job;
    return outcome;
}

} // namespace

SecretSessionStore::SecretSessionStore(std::shared_ptr<FileSessionStore> fallback, QString service,
                                       QString key, std::chrono::milliseconds timeout)
    : m_fallback(std::move(fallback))
    , m_service(std::move(service))
    , m_key(std::move(key))
    , m_timeout(timeout) {}

std::optional<QByteArray> SecretSessionStore::read() {
    const KeyringOutcome outcome = runJob(new QKeychain::ReadPasswordJob(m_service), m_timeout,
                                          [&](QKeychain::ReadPasswordJob& job) { job.setKey(m_key); });
    if (outcome.error == QKeychain::NoError) {
        m_lastLocation = Location::keyring;
        return outcome.data;
    }
    if (auto data = m_fallback->read()) {
        m_lastLocation = Location::file;
        return data;
    }
    m_lastLocation = Location::none;
    return std::nullopt;
}

void SecretSessionStore::write(const QByteArray& data) {
    const KeyringOutcome outcome =
        runJob(new QKeychain::WritePasswordJob(m_service), m_timeout, [&](QKeychain::WritePasswordJob& job) {
            job.setKey(m_key);
            job.setTextData(QString::fromUtf8(data));
        });
    if (outcome.error == QKeychain::NoError) {
        m_fallback->remove();
        m_lastLocation = Location::keyring;
        return;
    }
    if (!keyringUnavailable(outcome.error) || outcome.timedOut) {
        throw SessionStoreError(
            QStringLiteral("Quorvane couldn't store the sign-in session in the keyring: %1")
                .arg(outcome.errorString));
    }
    qInfo("Quorvane: no keyring answered (%s); keeping the sign-in session in an owner-only file",
          qPrintable(outcome.errorString));
    m_fallback->write(data);
    m_lastLocation = Location::file;
}

void SecretSessionStore::remove() {
    runJob(new QKeychain::DeletePasswordJob(m_service), m_timeout,
           [&](QKeychain::DeletePasswordJob& job) { job.setKey(m_key); });
    m_fallback->remove();
    m_lastLocation = Location::none;
}

} // namespace qv
