#include "web/ClipShare.h"

#include "web/AppAuthSession.h"
#include "web/ClipDuration.h"
#include "web/ClipShareError.h"
#include "web/HttpExchange.h"
#include "web/WebAddress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qv {

namespace {

constexpr int maxTitleLength = 200;
constexpr int uploadAttempts = 3;

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// One piece of a QDateTime format: a field ("dddd", "MMMM", "yyyy" …) or literal text as written.
struct FormatToken {
    QString raw;
    QChar field; // null for literal text
};

std::vector<FormatToken> tokenize(const QString& format) {
    static const QString fieldLetters = QStringLiteral("dMyhHmszapAPtg");
    std::vector<FormatToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < format.size()) {
                if (format[j] == QLatin1Char('\'')) {
                    if (j + 1 < format.size() && format[j + 1] == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            tokens.push_back({format.mid(i, j + 1 - i), QChar()});
            i = j + 1;
        } else if (fieldLetters.contains(c)) {
            qsizetype j = i;
            while (j < format.size() && format[j] == c) {
                ++j;
            }
            tokens.push_back({format.mid(i, j - i), c});
            i = j;
        } else {
            qsizetype j = i;
            while (j < format.size() && format[j] != QLatin1Char('\'') && !fieldLetters.contains(format[j])) {
                ++j;
            }
            tokens.push_back({format.mid(i, j - i), QChar()});
            i = j;
        }
    }
    return tokens;
}

// The locale's long date without the year and with the short month name, followed by its short time:
// weekday, month, day, hour, minutes and day period as the locale orders and writes them.
QString weekdayMonthDayTimeFormat(const QLocale& locale) {
    std::vector<FormatToken> tokens = tokenize(locale.dateFormat(QLocale::LongFormat));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field != QLatin1Char('y')) {
            continue;
        }
        std::size_t first = i;
        std::size_t last = i;
        if (i > 0 && tokens[i - 1].field.isNull()) {
            first = i - 1;
        } else if (i + 1 < tokens.size() && tokens[i + 1].field.isNull()) {
            last = i + 1;
        }
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(first),
                     tokens.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        i = first > 0 ? first - 1 : 0;
        if (tokens.empty()) {
            break;
        }
    }
    bool hasWeekday = false;
    QString date;
    for (FormatToken& token : tokens) {
        if (token.field == QLatin1Char('M') && token.raw.size() == 4) {
            token.raw = QStringLiteral("MMM");
        }
        if (token.field == QLatin1Char('d') && token.raw.size() >= 3) {
            hasWeekday = true;
        }
        date += token.raw;
    }
    date = date.trimmed();
    while (date.endsWith(QLatin1Char(',')) || date.endsWith(QLatin1Char('/')) ||
           date.endsWith(QLatin1Char('-'))) {
        date.chop(1);
        date = date.trimmed();
    }
    if (!hasWeekday) {
        date = QStringLiteral("dddd, ") + date;
    }
    return date + QStringLiteral(", ") + locale.timeFormat(QLocale::ShortFormat);
}

struct AnnounceResponse {
    QString clipId;
    QString shareToken;
    QString uploadUrl;
};

std::optional<AnnounceResponse> decodeAnnounceResponse(const QByteArray& body) {
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    AnnounceResponse response;
    for (const auto& [key, target] :
         {std::pair{"clipId", &response.clipId}, std::pair{"shareToken", &response.shareToken},
          std::pair{"uploadUrl", &response.uploadUrl}}) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) {
            return std::nullopt;
        }
        *target = QString::fromStdString(it->get<std::string>());
    }
    return response;
}

// No redirect is followed: the bearer token goes to the web application only.
HttpRequest jsonRequest(const QUrl& url, const QString& token, const nlohmann::json& body) {
    return HttpRequest{"POST",
                       url,
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}},
                       QByteArray::fromStdString(body.dump())};
}

HttpTimeouts timeoutsOf(const UploadSession& session) {
    return HttpTimeouts{session.configuration().requestTimeout, session.configuration().resourceTimeout};
}

QCoro::Task<void> uploadFile(QString filePath, QUrl uploadURL, QString mimeType,
                             std::shared_ptr<UploadSession> session, QPointer<CancellationToken> cancel) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno != 0 ? errno : EIO;
        throw std::filesystem::filesystem_error("Quorvane couldn't read the recording for upload",
                                                std::filesystem::path(filePath.toStdString()),
                                                std::error_code(error, std::generic_category()));
    }
    // The whole file goes to the address the web application gave, once per attempt: a redirect is
    // an answer that refuses the upload, never a reason to send the file again elsewhere.
    HttpRequest request{
        "PUT", uploadURL, {{"Content-Type", mimeType.toUtf8()}}, static_cast<QIODevice*>(&file)};
    const HttpResponse response =
        co_await sendHttpRequest(std::move(request), timeoutsOf(*session), cancel, ResponseBody::ignored);
    if (!response.status) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }
    if (!isSuccess(*response.status)) {
        throw ClipShareError::uploadFailed(QStringLiteral("Quorvane couldn't upload the recording."));
    }
}

} // namespace

QString leadingGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) {
            return text.left(finder.position());
        }
    }
    return text;
}

std::optional<QString> recordingDateText(const QString& fileName, const QLocale& locale) {
    static const QString prefix = QStringLiteral("quorvane-");
    if (!fileName.startsWith(prefix)) {
        return std::nullopt;
    }
    const QString rest = fileName.mid(prefix.size());
    const QDateTime start = QLocale::c().toDateTime(rest, QStringLiteral("yyyy-MM-dd-HHmmss"));
    if (!start.isValid()) {
        return std::nullopt;
    }
    return locale.toString(start, weekdayMonthDayTimeFormat(locale));
}

QString uploadTitle(const QString& sessionDirectory, const QString& title, const QLocale& locale) {
    QString result = title.trimmed();
    if (result.isEmpty()) {
        const QString folderName = QFileInfo(QDir::cleanPath(sessionDirectory)).fileName();
        result = QStringLiteral("Recording: recording at ") +
                 recordingDateText(folderName, locale).value_or(folderName);
    }
    return leadingGraphemes(result, maxTitleLength);
}

QString uploadMimeType(const QString& filePath) {
    const QString extension = QFileInfo(filePath).suffix().toLower();
    if (extension == QLatin1String("mp4")) {
        return QStringLiteral("video/mp4");
    }
    if (extension == QLatin1String("mov")) {
        return QStringLiteral("video/quicktime");
    }
    return QStringLiteral("application/octet-stream");
}

QString uploadFailureMessage(const QByteArray& data, const QString& defaultMessage) {
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_object()) {
        const auto it = json.find("error");
        if (it != json.end() && it->is_string()) {
            const QString message = QString::fromStdString(it->get<std::string>()).trimmed();
            if (!message.isEmpty()) {
                return message;
            }
        }
    }
    return defaultMessage;
}

QCoro::Task<ClipShareResult> shareClip(QString filePath, ThumbnailResult thumbnail, QString sessionDirectory,
                                       QString title, QString token, QUrl webAppURL,
                                       std::shared_ptr<UploadSession> session,
                                       QPointer<CancellationToken> cancel) {
    if (!parseWebAppAddress(webAppURL.toString(QUrl::FullyEncoded))) {
        throw ClipShareError(ClipShareError::Kind::invalidConfiguration);
    }
    if (!isUsableToken(token)) {
        throw std::invalid_argument("the session token is empty or holds control characters");
    }
    const QString uploadTitleText = uploadTitle(sessionDirectory, title);
    const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(filePath.toStdString()));
    const QString mimeType = uploadMimeType(filePath);
    const double durationSeconds = clipDurationSeconds(filePath);

    // Announce.
    const nlohmann::json announceBody = {
        {"title", uploadTitleText.toStdString()},
        {"mimeType", mimeType.toStdString()},
        {"fileSize", fileSize},
    };
    const HttpTimeouts timeouts = timeoutsOf(*session);
    const HttpResponse announce = co_await sendHttpRequest(
        jsonRequest(appendingPath(webAppURL, QStringLiteral("/api/clips/upload")), token, announceBody),
        timeouts, cancel);
    if (!announce.status) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }
    if (!isSuccess(*announce.status)) {
        throw ClipShareError::uploadFailed(
            uploadFailureMessage(announce.body, QStringLiteral("Quorvane couldn't start the upload.")));
    }
    const std::optional<AnnounceResponse> announced = decodeAnnounceResponse(announce.body);
    if (!announced || !isUsablePathSegment(announced->clipId) ||
        !isUsablePathSegment(announced->shareToken)) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }

    // Upload address: absolute, or relative to the web application's address; https, or plain http
    // to this machine only (the recording must not cross a network unencrypted).
    const QUrl relative(announced->uploadUrl, QUrl::StrictMode);
    if (announced->uploadUrl.isEmpty() || !relative.isValid()) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }
    const QUrl uploadURL = webAppURL.resolved(relative);
    if (!isHttpAddress(uploadURL) ||
        (uploadURL.scheme().toLower() != QLatin1String("https") && !isLoopbackHost(uploadURL.host()))) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }

    // Upload, retried on transport failures.
    const std::function<QCoro::Task<void>()> upload = [=]() {
        return uploadFile(filePath, uploadURL, mimeType, session, cancel);
    };
    co_await withUploadRetry<void>(uploadAttempts, upload, session->configuration().sleep, cancel);

    // Complete.
    const QByteArray jpeg(reinterpret_cast<const char*>(thumbnail.jpegData.data()),
                          static_cast<qsizetype>(thumbnail.jpegData.size()));
    const nlohmann::json completeBody = {
        {"durationSeconds", durationSeconds},
        {"thumbnailBase64", "data:image/jpeg;base64," + jpeg.toBase64().toStdString()},
        {"thumbnailWidth", thumbnail.width},
        {"thumbnailHeight", thumbnail.height},
    };
    const QUrl completeURL = appendingPath(
        webAppURL, QStringLiteral("/api/clips/%1/complete").arg(encodedPathSegment(announced->clipId)));
    const HttpResponse complete = co_await sendHttpRequest(jsonRequest(completeURL, token, completeBody),
                                                           timeouts, cancel, ResponseBody::ignored);
    if (!complete.status) {
        throw ClipShareError(ClipShareError::Kind::invalidResponse);
    }
    if (!isSuccess(*complete.status)) {
        throw ClipShareError::uploadFailed(QStringLiteral("Quorvane couldn't finish the upload."));
    }

    ClipShareResult result{
        announced->clipId, announced->shareToken,
        appendingPath(webAppURL, QStringLiteral("/v/") + encodedPathSegment(announced->shareToken))};
    co_return result;
}

} // namespace qv
