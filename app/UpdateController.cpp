#include "app/UpdateController.h"

#include "model/Json.h"
#include "web/WebAddress.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

namespace qv {

namespace {

const QString kBetaChannelKey = QStringLiteral("QVBetaChannel");

#ifndef QV_UPDATE_FEED_URL
#error "QV_UPDATE_FEED_URL must be defined by the build"
#endif

// Feeds come over https; plain http only from this machine itself.
bool isAllowedFeedURL(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") ||
            (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())));
}

} // namespace

const QString UpdateController::kProductionFolder = QStringLiteral("production");
const QString UpdateController::kBetaFolder = QStringLiteral("beta");
const QString UpdateController::kFeedFileName = QStringLiteral("feed.json");

QUrl UpdateController::defaultFeedHost() {
    // Read afresh at every call, like the web application's address. An address that is not https (or
    // plain http on this machine) is kept as given: every check then fails and says so.
    const QString text = qEnvironmentVariable("QUORVANE_UPDATE_FEED_URL").trimmed();
    return QUrl(text.isEmpty() ? QStringLiteral(QV_UPDATE_FEED_URL) : text, QUrl::StrictMode);
}

std::optional<ReleaseVersion> ReleaseVersion::parse(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    ReleaseVersion version;
    for (int i = 0; i < 3; ++i) {
        version.parts[static_cast<std::size_t>(i)] = match.captured(i + 1).toUInt();
    }
    return version;
}

QString ReleaseVersion::toString() const {
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

std::optional<UpdateFeedEntry> UpdateFeedEntry::parse(const QByteArray& document) {
    try {
        const Json root =
            json::parse(std::string_view(document.constData(), static_cast<std::size_t>(document.size())));
        const Json& object = json::toObject(root);
        const auto version =
            ReleaseVersion::parse(QString::fromStdString(json::requiredString(object, "version")));
        const QUrl page(QString::fromStdString(json::requiredString(object, "page")), QUrl::StrictMode);
        // The page is only ever shown to the user to open in the browser: an absolute https address.
        if (!version || !page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty()) {
            return std::nullopt;
        }
        return UpdateFeedEntry{*version, page};
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

UpdateController::UpdateController(PreferenceStore& store, QString currentVersion, QUrl feedHost,
                                   QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_currentVersion(std::move(currentVersion))
    , m_feedHost(std::move(feedHost))
    , m_network(new QNetworkAccessManager(this))
    , m_deadline(new QTimer(this)) {
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_outOfTime = true;
            m_reply->abort();
        }
    });
}

UpdateController::~UpdateController() {
    if (m_reply) {
        m_reply->abort();
    }
}

bool UpdateController::betaChannel() const {
    return m_store.boolean(kBetaChannelKey).value_or(false);
}

QUrl UpdateController::feedURL() const {
    // The folder is appended to the host's own path, which stays in front.
    QUrl url = m_feedHost;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + (betaChannel() ? kBetaFolder : kProductionFolder) + QLatin1Char('/') + kFeedFileName);
    return url;
}

void UpdateController::toggleBetaChannel() {
    m_store.setBoolean(kBetaChannelKey, !betaChannel());
    m_store.sync();
    checkForUpdates(true);
}

UpdateCheckResult UpdateController::evaluate(const UpdateFeedEntry& entry, const ReleaseVersion& current) {
    UpdateCheckResult result;
    result.kind = entry.version > current ? UpdateCheckResult::Kind::updateAvailable
                                          : UpdateCheckResult::Kind::upToDate;
    result.entry = entry;
    return result;
}

void UpdateController::checkForUpdates(bool userInitiated) {
    if (m_reply) {
        QNetworkReply* previous = m_reply;
        m_reply = nullptr;
        previous->disconnect(this);
        previous->abort();
        previous->deleteLater();
    }
    const QUrl url = feedURL();
    if (!isAllowedFeedURL(url)) {
        UpdateCheckResult result;
        result.failure = QStringLiteral("the feed address is not https: ") + url.toString();
        emit checkFinished(result, userInitiated);
        return;
    }
    QNetworkRequest request(url);
    // Redirects only to https (or the same loopback host); never to plain http elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    m_body.clear();
    m_tooLarge = false;
    m_outOfTime = false;
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // The answer is taken as it arrives and never held beyond the limit: the network layer keeps at most
    // that much for it, and one byte more ends the check.
    reply->setReadBufferSize(kMaximumFeedSize);
    const auto overLimit = [this, reply] {
        m_tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, overLimit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaximumFeedSize) {
            overLimit();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, overLimit] {
        if (reply != m_reply) {
            return;
        }
        m_body += reply->read(kMaximumFeedSize + 1 - m_body.size());
        if (m_body.size() > kMaximumFeedSize) {
            overLimit();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finish(reply, userInitiated); });
    // One limit for the whole check, however the answer trickles in.
    m_deadline->start(m_checkTimeLimit);
}

void UpdateController::finish(QNetworkReply* reply, bool userInitiated) {
    reply->deleteLater();
    if (m_reply != reply) {
        return; // dropped for a newer check
    }
    m_reply = nullptr;
    m_deadline->stop();
    if (!m_tooLarge) {
        m_body += reply->read(kMaximumFeedSize + 1 - m_body.size());
        m_tooLarge = m_body.size() > kMaximumFeedSize;
    }
    UpdateCheckResult result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        result.failure = QStringLiteral("the feed is larger than %1 KiB").arg(kMaximumFeedSize / 1024);
    } else if (m_outOfTime) {
        result.failure = QStringLiteral("the feed did not answer within %1 s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(m_checkTimeLimit).count());
    } else if (reply->error() != QNetworkReply::NoError) {
        result.failure = reply->errorString();
    } else if (status != 200) {
        result.failure = QStringLiteral("the feed answered with status %1").arg(status);
    } else if (!isAllowedFeedURL(reply->url())) {
        result.failure = QStringLiteral("the feed moved to an address that is not https");
    } else {
        const auto entry = UpdateFeedEntry::parse(m_body);
        const auto current = ReleaseVersion::parse(m_currentVersion);
        if (!entry) {
            result.failure = QStringLiteral("the feed does not read");
        } else if (!current) {
            result.failure = QStringLiteral("this build's version does not read: ") + m_currentVersion;
        } else {
            result = evaluate(*entry, *current);
        }
    }
    emit checkFinished(result, userInitiated);
}

} // namespace qv
