// qv-web: the web-app connection from the command line.
//   qv-web signin                           signs in through the browser ($BROWSER, else xdg-open) and
//                                           prints the signed-in e-mail address
//   qv-web share FILE.mp4 THUMB.jpg [TITLE] uploads a clip with its JPEG thumbnail and prints its
//                                           share address (needs a stored session: qv-web signin)
//   qv-web signout                          ends the stored session
// The web application is QUORVANE_WEB_BASE_URL, else the built-in address. The session is kept in the
// keyring under the service "Quorvane" (QV_WEB_KEYRING_SERVICE names another, as the tests do so that
// they never touch a developer's own session), else in an owner-only file.

#include "tools/WebToolSupport.h"
#include "web/AppAuthService.h"
#include "web/ClipShare.h"
#include "web/ClipShareError.h"
#include "web/RunToEnd.h"
#include "web/WebError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Width and height from a JPEG's start-of-frame segment.
std::optional<std::pair<int, int>> jpegSize(const QByteArray& data) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() < 4 || byte(0) != 0xff || byte(1) != 0xd8) {
        return std::nullopt;
    }
    qsizetype i = 2;
    while (i + 4 <= data.size()) {
        if (byte(i) != 0xff) {
            return std::nullopt;
        }
        const unsigned char marker = byte(i + 1);
        if (marker == 0xff) {
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            i += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) {
            return std::nullopt;
        }
        const int length = byte(i + 2) << 8 | byte(i + 3);
        const bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame) {
            if (i + 9 > data.size()) {
                return std::nullopt;
            }
            return std::pair{byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
        }
        if (length < 2) {
            return std::nullopt;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

// Texts that come from the web application or the browser's callback are printed without control
// characters, so that no escape sequence of theirs reaches the terminal.
QByteArray printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            out += c;
        }
    }
    return out.toUtf8();
}

int usage() {
    std::fputs("usage: qv-web signin | qv-web share FILE.mp4 THUMB.jpg [TITLE] | qv-web signout\n", stderr);
    return 2;
}

int signIn(const qv::AppAuthService& auth) {
    std::fputs("qv-web: opening the browser to sign in…\n", stderr);
    const qv::AppAuthSession session = qv::runToEnd(auth.signIn());
    std::printf("%s\n", printable(session.user.email).constData());
    return 0;
}

int share(const qv::AppAuthService& auth, const QString& file, const QString& thumbnailFile,
          const QString& title) {
    const auto session = qv::runToEnd(auth.loadStoredSession());
    if (!session) {
        std::fputs("qv-web: not signed in; run: qv-web signin\n", stderr);
        return 1;
    }
    const auto base = auth.webBaseURL();
    if (!base) {
        throw qv::ClipShareError(qv::ClipShareError::Kind::invalidConfiguration);
    }
    QFile thumb(thumbnailFile);
    if (!thumb.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qv-web: cannot read %s: %s\n", qPrintable(thumbnailFile),
                     qPrintable(thumb.errorString()));
        return 1;
    }
    const QByteArray jpeg = thumb.readAll();
    const auto size = jpegSize(jpeg);
    if (!size) {
        std::fprintf(stderr, "qv-web: %s is not a JPEG image\n", qPrintable(thumbnailFile));
        return 1;
    }
    qv::ThumbnailResult thumbnail;
    thumbnail.jpegData.assign(jpeg.begin(), jpeg.end());
    thumbnail.width = size->first;
    thumbnail.height = size->second;
    const QString sessionDirectory = QFileInfo(file).absolutePath();
    const qv::ClipShareResult result =
        qv::runToEnd(qv::shareClip(file, thumbnail, sessionDirectory, title, session->token, *base,
                                   std::make_shared<qv::UploadSession>()));
    std::printf("%s\n", printable(result.shareURL.toString(QUrl::FullyEncoded)).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        return usage();
    }
    try {
        const qv::AppAuthService auth = qv::tools::makeToolAuthService();
        const QString command = arguments[0];
        if (command == QLatin1String("signin") && arguments.size() == 1) {
            return signIn(auth);
        }
        if (command == QLatin1String("share") && (arguments.size() == 3 || arguments.size() == 4)) {
            return share(auth, arguments[1], arguments[2], arguments.value(3));
        }
        if (command == QLatin1String("signout") && arguments.size() == 1) {
            qv::runToEnd(auth.signOut(qv::runToEnd(auth.loadStoredSession())));
            return 0;
        }
        return usage();
    } catch (const std::exception& error) {
        const auto* web = dynamic_cast<const qv::WebError*>(&error);
        std::fprintf(stderr, "qv-web: %s\n",
                     printable(web ? web->message() : QString::fromUtf8(error.what())).constData());
        return 1;
    }
}
