// bench_web_share [SIZE_MIB]: peak memory and throughput of sharing a large clip. Starts the stand-in
// web application (qv-webapp-dev, a separate process, so its memory is not counted), signs in on it,
// writes a sparse movie file of SIZE_MIB (default 1024) MiB, shares it, and prints the process's peak
// resident set size before and after. The upload streams from the file, so the peak must not grow
// with the file (goal: at most 64 MiB).

#include "web/ClipShare.h"
#include "web/RunToEnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

long peakRssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

QByteArray box(const char* type, const QByteArray& content, quint32 declaredSize = 0) {
    const quint32 size = declaredSize ? declaredSize : static_cast<quint32>(content.size() + 8);
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((size >> shift) & 0xff));
    }
    return out + QByteArray(type, 4) + content;
}

// ftyp, a movie header of 60 s, and an mdat box covering the rest of a sparse file of `bytes`.
bool writeSparseMovie(const QString& path, qint64 bytes) {
    QByteArray mvhd(4 + 8, '\0');
    mvhd += QByteArray::fromHex("000003e8"); // timescale 1000
    mvhd += QByteArray::fromHex("0000ea60"); // duration 60000
    mvhd += QByteArray(80, '\0');
    QByteArray head = box("ftyp", QByteArray("isomiso2", 8)) + box("moov", box("mvhd", mvhd));
    const qint64 mdatSize = bytes - head.size();
    head += box("mdat", {}, static_cast<quint32>(mdatSize));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(bytes);
}

nlohmann::json post(QNetworkAccessManager& network, const QString& url, const nlohmann::json& body) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return nlohmann::json::parse(reply->readAll().toStdString());
}

// Signs in on the stand-in web application without a browser: start, follow the authorisation page's
// redirect by hand, complete.
QString signIn(const QString& base) {
    QNetworkAccessManager network;
    const auto start =
        post(network, base + "/api/auth/native/start", {{"redirectUri", "http://127.0.0.1:9/auth/callback"}});
    QNetworkRequest authorize{QUrl(QString::fromStdString(start["authorizationUrl"]))};
    authorize.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(authorize);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QUrlQuery query(reply->header(QNetworkRequest::LocationHeader).toUrl());
    reply->deleteLater();
    const auto complete = post(network, base + "/api/auth/native/complete",
                               {{"code", query.queryItemValue("code").toStdString()},
                                {"state", query.queryItemValue("state").toStdString()}});
    return QString::fromStdString(complete["token"]);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const QString tools = QFileInfo(QCoreApplication::applicationDirPath() + "/../tools").absoluteFilePath();

    QProcess server;
    server.start(tools + "/qv-webapp-dev", {});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_web_share: cannot start %s/qv-webapp-dev\n", qPrintable(tools));
        return 1;
    }
    const QString base = QString::fromUtf8(server.readLine()).trimmed();

    QTemporaryDir folder;
    const QString session = folder.filePath("quorvane-2025-03-01-101530");
    QDir().mkpath(session);
    const QString clip = session + "/share.mp4";
    if (!writeSparseMovie(clip, mebibytes << 20)) {
        std::fprintf(stderr, "bench_web_share: cannot write %s\n", qPrintable(clip));
        return 1;
    }
    int status = 0;
    try {
        const QString token = signIn(base);
        const qv::ThumbnailResult thumbnail{std::vector<std::uint8_t>(20000, 0x5a), 640, 360};
        const long before = peakRssKiB();
        QElapsedTimer timer;
        timer.start();
        const qv::ClipShareResult result = qv::runToEnd(qv::shareClip(
            clip, thumbnail, session, {}, token, QUrl(base), std::make_shared<qv::UploadSession>()));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const long after = peakRssKiB();
        std::printf("file                %lld MiB\n", static_cast<long long>(mebibytes));
        std::printf("share time          %.2f s (%.0f MiB/s)\n", seconds,
                    static_cast<double>(mebibytes) / seconds);
        std::printf("peak RSS before     %.1f MiB\n", static_cast<double>(before) / 1024.0);
        std::printf("peak RSS after      %.1f MiB (goal <= 64 MiB)\n", static_cast<double>(after) / 1024.0);
        std::printf("share address       %s\n", qPrintable(result.shareURL.toString()));
        status = after <= 64 * 1024 ? 0 : 3;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_web_share: %s\n", error.what());
        status = 1;
    }
    server.terminate();
    server.waitForFinished(10000);
    return status;
}
