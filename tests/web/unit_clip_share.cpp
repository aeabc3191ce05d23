// Sharing a rendered clip: titles, MIME types, durations, and the three-request upload against the
// stand-in web application, with its failures and the retry schedule.

#include "FakeWebAppSupport.h"
#include "MovieFiles.h"
#include "WebTestSupport.h"

#include "tools/webapp/FakeWebApp.h"
#include "web/ClipDuration.h"
#include "web/ClipShare.h"
#include "web/ClipShareError.h"
#include "web/NetworkError.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace qv {
namespace {

using test::runTask;

// ---- Titles, types, messages ----

TEST(UploadTitle, GivenTitleIsTrimmed) {
    EXPECT_EQ(uploadTitle("/s/quorvane-2025-03-01-101530", "  My clip \n"), "My clip");
}

TEST(UploadTitle, BlankTitleFallsBackToTheRecordingDate) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString title = uploadTitle("/sessions/quorvane-2025-03-01-101530/", " \t\n ", english);
    // Qt writes the space before the day period as U+202F in some releases; compare with a plain one.
    QString plain = title;
    plain.replace(QChar(0x202f), QLatin1Char(' '));
    EXPECT_EQ(plain, "Recording: recording at Saturday, Mar 1, 10:15 AM");
}

TEST(UploadTitle, BlankTitleFallsBackToTheFolderName) {
    EXPECT_EQ(uploadTitle("/sessions/my-session", ""), "Recording: recording at my-session");
    EXPECT_EQ(uploadTitle("/sessions/quorvane-2025-03-01-101530-2", ""),
              "Recording: recording at quorvane-2025-03-01-101530-2");
}

TEST(UploadTitle, CutToTwoHundredCharactersNotBytes) {
    EXPECT_EQ(uploadTitle("/s/x", QString(250, QLatin1Char('a'))), QString(200, QLatin1Char('a')));
    EXPECT_EQ(uploadTitle("/s/x", QString(200, QLatin1Char('b'))), QString(200, QLatin1Char('b')));
    // A family emoji is one character made of seven code points (eleven UTF-16 units).
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    QString many;
    for (int i = 0; i < 250; ++i) {
        many += family;
    }
    const QString cut = uploadTitle("/s/x", many);
    EXPECT_EQ(cut, many.left(200 * family.size()));
    const QString accents = QString(199, QLatin1Char('e')) + QStringLiteral("e\u0301\u0301xyz");
    EXPECT_EQ(uploadTitle("/s/x", accents), QString(199, QLatin1Char('e')) + QStringLiteral("e\u0301\u0301"));
}

TEST(RecordingDateText, FollowsTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto text = recordingDateText("quorvane-2025-03-01-101530", german);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("Samstag")) << text->toStdString();
    EXPECT_TRUE(text->contains("10:15")) << text->toStdString();
    EXPECT_FALSE(text->contains("2025")) << text->toStdString();
    for (const char* name : {"quorvane-2025-13-01-101530", "quorvane-2025-03-01",
                             "recording-2025-03-01-101530", "Quorvane-2025-03-01-101530", "quorvane-"}) {
        EXPECT_FALSE(recordingDateText(name)) << name;
    }
}

TEST(UploadMimeType, ByExtension) {
    const std::pair<QString, QString> cases[] = {
        {"/a/clip.mp4", "video/mp4"},
        {"/a/clip.MP4", "video/mp4"},
        {"/a/clip.MOV", "video/quicktime"},
        {"/a/clip.mov", "video/quicktime"},
        {"/a/clip.m4v", "application/octet-stream"},
        {"/a/clip", "application/octet-stream"},
        {"/a.mp4/clip", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(uploadMimeType(path), type) << path.toStdString();
    }
}

TEST(UploadFailureMessage, TrimmedErrorOrDefault) {
    const QString fallback = "Quorvane couldn't start the upload.";
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"error":"  Clip limit reached \n"})", "Clip limit reached"},
        {R"({"error":"   "})", fallback},
        {R"({"error":7})", fallback},
        {R"({"message":"x"})", fallback},
        {"<html>oops</html>", fallback},
        {"", fallback},
    };
    for (const auto& [body, message] : cases) {
        EXPECT_EQ(uploadFailureMessage(body, fallback), message) << body.toStdString();
    }
}

// ---- Durations ----

struct DurationFixture : ::testing::Test {
    QTemporaryDir folder;
    QString write(const QByteArray& bytes) {
        const QString path = folder.filePath(QStringLiteral("movie-%1.mp4").arg(++count));
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }
    int count = 0;
};

TEST_F(DurationFixture, ReadsTheMovieHeader) {
    EXPECT_DOUBLE_EQ(clipDurationSeconds(write(test::movie(test::mvhd(1000, 2500)))), 2.5);
    EXPECT_DOUBLE_EQ(clipDurationSeconds(write(test::movie(test::mvhd(600, 6000, 1)))), 10.0);
    // The header may come after the media data.
    EXPECT_DOUBLE_EQ(clipDurationSeconds(write(test::box("ftyp", "isom") + test::box("mdat", "xxxx") +
                                               test::box("moov", test::mvhd(90000, 45000)))),
                     0.5);
}

TEST_F(DurationFixture, UnknownOrZeroDurationsGiveZero) {
    EXPECT_EQ(clipDurationSeconds(write(test::movie(test::mvhd(1000, 0)))), 0.0);
    EXPECT_EQ(clipDurationSeconds(write(test::movie(test::mvhd(0, 100)))), 0.0);
    EXPECT_EQ(clipDurationSeconds(write(test::movie(test::mvhd(1000, 0xffffffffu)))), 0.0);
    // A fragmented movie states its length in the movie-extends header.
    const QByteArray mehd = test::box("mehd", QByteArray(4, '\0') + test::bigEndian(3000, 4));
    EXPECT_DOUBLE_EQ(clipDurationSeconds(write(test::movie(test::mvhd(1000, 0) + test::box("mvex", mehd)))),
                     3.0);
}

TEST_F(DurationFixture, UnreadableFilesFail) {
    const QByteArray cases[] = {
        test::box("ftyp", "isom") + test::box("mdat", "x"), // no movie
        QByteArray("not a movie at all"),
        test::box("ftyp", "isom") + QByteArray("\0\0\0\x02moov", 8), // box smaller than its header
        test::box("ftyp", "isom") + QByteArray("\0\0\1\0moov", 8),   // box beyond the end
        test::movie(test::box("free", "")),                          // movie without header
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_THROW(clipDurationSeconds(write(bytes)), ClipMediaError);
    }
    EXPECT_THROW(clipDurationSeconds(folder.filePath("missing.mp4")), ClipMediaError);
}

TEST_F(DurationFixture, ReadsAMovieWrittenByFfmpeg) {
    const QString path = folder.filePath("ffmpeg.mp4");
    const int status =
        QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
                                     "2", "-pix_fmt", "yuv420p", "-y", path});
    if (status != 0) {
        GTEST_SKIP() << "ffmpeg is not available";
    }
    EXPECT_NEAR(clipDurationSeconds(path), 2.0, 0.05);
}

// ---- The upload against the stand-in web application ----

QCoro::Task<void> recordWait(std::vector<std::chrono::milliseconds>* waits,
                             std::chrono::milliseconds duration) {
    waits->push_back(duration);
    co_return;
}

struct ShareFixture : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<dev::FakeWebApp> app = std::make_unique<dev::FakeWebApp>();
    std::string token;
    std::vector<std::chrono::milliseconds> waits;
    UploadSession::Configuration configuration;
    QByteArray payload = test::randomBytes(3 << 20);
    QString clip;
    ThumbnailResult thumbnail{{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xff, 0xd9}, 640, 360};

    void SetUp() override {
        test::application();
        ASSERT_TRUE(folder.isValid());
        // A signed-in token: complete a sign-in on the web app directly.
        token = signInDirectly();
        configuration.sleep = [this](std::chrono::milliseconds duration, QPointer<CancellationToken>) {
            return recordWait(&waits, duration);
        };
        const QString session = folder.filePath("quorvane-2025-03-01-101530");
        QDir().mkpath(session);
        clip = session + "/render.mp4";
        ASSERT_TRUE(test::writeFile(clip, test::movie(test::mvhd(1000, 2000), payload)));
    }

    std::string signInDirectly() {
        // The fake only hands out tokens through its sign-in; drive it with plain requests.
        QNetworkAccessManager network;
        const auto post = [&](const std::string& path, const nlohmann::json& body) {
            QNetworkRequest request(QUrl(QString::fromStdString(app->baseUrl() + path)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
            test::processUntil([&] { return reply->isFinished(); });
            const auto json = nlohmann::json::parse(reply->readAll().toStdString());
            reply->deleteLater();
            return json;
        };
        const auto get = [&](const QString& url) {
            QNetworkRequest request{QUrl(url)};
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network.get(request);
            test::processUntil([&] { return reply->isFinished(); });
            const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            reply->deleteLater();
            return location;
        };
        const auto start =
            post("/api/auth/native/start", {{"redirectUri", "http://127.0.0.1:9/auth/callback"}});
        const QUrl callback = get(QString::fromStdString(start["authorizationUrl"].get<std::string>()));
        const QUrlQuery query(callback);
        const auto complete =
            post("/api/auth/native/complete", {{"code", query.queryItemValue("code").toStdString()},
                                               {"state", query.queryItemValue("state").toStdString()}});
        app->clearRequests();
        return complete["token"];
    }

    QUrl base() const { return QUrl(QString::fromStdString(app->baseUrl())); }

    ClipShareResult share(QString title = {}, std::optional<QUrl> webApp = {},
                          QPointer<CancellationToken> cancel = {}) {
        const QString session = QFileInfo(clip).absolutePath();
        return runTask(shareClip(clip, thumbnail, session, title, QString::fromStdString(token),
                                 webApp.value_or(base()), std::make_shared<UploadSession>(configuration),
                                 cancel));
    }

    // The failure of a share that is expected to fail with E.
    template <typename E> std::optional<E> shareFailure() {
        try {
            share();
        } catch (const E& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "failed otherwise: " << other.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "the share did not fail";
        return std::nullopt;
    }

    std::size_t count(const std::string& method, const std::string& path) const {
        return app->requests(method, path).size();
    }
};

TEST_F(ShareFixture, AnnouncesUploadsAndCompletes) {
    const ClipShareResult result = share("Quarterly demo");
    const auto clips = app->clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(result.clipId.toStdString(), clips[0].id);
    EXPECT_EQ(result.shareToken.toStdString(), clips[0].shareToken);
    EXPECT_EQ(result.shareURL.toString().toStdString(), app->baseUrl() + "/v/" + clips[0].shareToken);
    EXPECT_TRUE(clips[0].completed);

    const auto requests = app->requests();
    ASSERT_EQ(requests.size(), 3u);

    // Announce: bearer token, JSON with exactly title, MIME type and size.
    const auto& announce = requests[0];
    EXPECT_EQ(announce.method, "POST");
    EXPECT_EQ(announce.path, "/api/clips/upload");
    EXPECT_EQ(announce.header("authorization"), "Bearer " + token);
    EXPECT_EQ(announce.header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(announce.body);
    EXPECT_EQ(body, (nlohmann::json{{"title", "Quarterly demo"},
                                    {"mimeType", "video/mp4"},
                                    {"fileSize", QFileInfo(clip).size()}}));
    EXPECT_TRUE(body["fileSize"].is_number_integer());

    // Upload: the file's bytes, its type, no authorisation.
    const auto& upload = requests[1];
    EXPECT_EQ(upload.method, "PUT");
    EXPECT_EQ(upload.path, "/uploads/" + clips[0].id);
    EXPECT_FALSE(upload.hasHeader("authorization"));
    EXPECT_EQ(upload.header("content-type"), "video/mp4");
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(app->uploadedBody(clips[0].id) == file.readAll().toStdString());

    // Complete: duration and thumbnail.
    const auto& complete = requests[2];
    EXPECT_EQ(complete.path, "/api/clips/" + clips[0].id + "/complete");
    EXPECT_EQ(complete.header("authorization"), "Bearer " + token);
    EXPECT_EQ(complete.header("content-type"), "application/json");
    const auto completeBody = nlohmann::json::parse(complete.body);
    EXPECT_EQ(completeBody.size(), 4u);
    EXPECT_DOUBLE_EQ(completeBody["durationSeconds"].get<double>(), 2.0);
    const QByteArray jpeg(reinterpret_cast<const char*>(thumbnail.jpegData.data()),
                          static_cast<qsizetype>(thumbnail.jpegData.size()));
    EXPECT_EQ(completeBody["thumbnailBase64"], "data:image/jpeg;base64," + jpeg.toBase64().toStdString());
    EXPECT_EQ(completeBody["thumbnailWidth"], 640);
    EXPECT_EQ(completeBody["thumbnailHeight"], 360);
    EXPECT_TRUE(waits.empty());
}

TEST_F(ShareFixture, DefaultTitleAndUnknownDuration) {
    ASSERT_TRUE(test::writeFile(clip, test::movie(test::mvhd(1000, 0), "data")));
    share("   ");
    const auto announce = app->requests("POST", "/api/clips/upload").at(0);
    const std::string title = nlohmann::json::parse(announce.body)["title"];
    EXPECT_EQ(title.rfind("Recording: recording at ", 0), 0u) << title;
    EXPECT_NE(title.find("10:15"), std::string::npos) << title;
    const auto complete = app->requests("POST", "/api/clips/clip-1/complete").at(0);
    EXPECT_EQ(nlohmann::json::parse(complete.body)["durationSeconds"].get<double>(), 0.0);
}

TEST_F(ShareFixture, AbsoluteUploadAddress) {
    app.reset();
    dev::FakeWebApp::Options options;
    options.absoluteUploadUrl = true;
    app = std::make_unique<dev::FakeWebApp>(options);
    token = signInDirectly();
    share();
    EXPECT_EQ(count("PUT", "/uploads/"), 1u);
    EXPECT_TRUE(app->clips().at(0).completed);
}

TEST_F(ShareFixture, AddressPathStaysInFront) {
    QUrl prefixed = base();
    prefixed.setPath("/app");
    EXPECT_THROW(share({}, prefixed), ClipShareError);
    ASSERT_EQ(app->requests().size(), 1u);
    EXPECT_EQ(app->requests()[0].path, "/app/api/clips/upload");
}

TEST_F(ShareFixture, RefusedAnnounce) {
    const std::pair<std::string, QString> cases[] = {
        {R"({"error":"  Clip limit reached \n"})", "Clip limit reached"},
        {R"({"error":"   "})", "Quorvane couldn't start the upload."},
        {"<html>Bad gateway</html>", "Quorvane couldn't start the upload."},
    };
    for (const auto& [body, message] : cases) {
        app->inject(test::failWith("POST", "/api/clips/upload", 403, body));
        const auto error = shareFailure<ClipShareError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ClipShareError::Kind::uploadFailed);
        EXPECT_EQ(error->message(), message);
    }
    EXPECT_EQ(count("PUT", "/"), 0u);
}

TEST_F(ShareFixture, UnreadableAnnounceResponses) {
    const std::string bodies[] = {
        R"({"clipId":"c","shareToken":"t"})",
        R"({"clipId":1,"shareToken":"t","uploadUrl":"/u"})",
        R"js({"clipId":"c","shareToken":"t","uploadUrl":"javascript:alert(1)"})js",
        R"({"clipId":"c","shareToken":"t","uploadUrl":"ftp://127.0.0.1/u"})",
        R"({"clipId":"c","shareToken":"t","uploadUrl":"file:///etc/passwd"})",
        R"({"clipId":"c","shareToken":"t","uploadUrl":""})",
        R"({"clipId":"c","shareToken":"t","uploadUrl":"http://[bad"})",
        "[]",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        app->setAnnounceResponse(body);
        const auto error = shareFailure<ClipShareError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ClipShareError::Kind::invalidResponse);
        EXPECT_EQ(error->message(), "Quorvane couldn't understand the upload response from the web app.");
    }
    EXPECT_EQ(count("PUT", "/"), 0u);
}

TEST_F(ShareFixture, DotOnlyIdsAreRefused) {
    // Qt's address handling undoes the escaping of "%2E%2E" and removes the dot segment, so a clip id
    // ".." would send the bearer request for ".../clips/../complete" to "/api/complete".
    const std::pair<std::string, std::string> cases[] = {
        {"..", "t"}, {".", "t"}, {"...", "t"}, {"", "t"}, {"c", ".."}, {"c", "."}, {"c", ""},
    };
    for (const auto& [clipId, shareToken] : cases) {
        SCOPED_TRACE(clipId + " / " + shareToken);
        app->clearRequests();
        app->setAnnounceResponse(
            nlohmann::json{{"clipId", clipId}, {"shareToken", shareToken}, {"uploadUrl", "/uploads/anything"}}
                .dump());
        app->inject(test::failWith("PUT", "/uploads/", 200, ""));
        const auto error = shareFailure<ClipShareError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ClipShareError::Kind::invalidResponse);
        const auto requests = app->requests();
        ASSERT_EQ(requests.size(), 1u) << "reached the server after the announce: " << requests.back().path;
        EXPECT_EQ(requests[0].path, "/api/clips/upload");
        app->clearInjections();
    }
}

TEST_F(ShareFixture, OversizedAnnounceAnswersAreInvalidResponses) {
    const nlohmann::json announced = {{"clipId", "c"},
                                      {"shareToken", "t"},
                                      {"uploadUrl", "/uploads/c"},
                                      {"padding", std::string(2 << 20, 'a')}};
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "without a length" : "with a length");
        dev::Injection answer = test::failWith("POST", "/api/clips/upload", 200, announced.dump());
        answer.chunked = chunked;
        app->inject(answer);
        const auto error = shareFailure<ClipShareError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ClipShareError::Kind::invalidResponse);
    }
    EXPECT_EQ(count("PUT", "/"), 0u);
}

TEST_F(ShareFixture, RefusedUploadIsNotRetried) {
    app->inject(test::failWith("PUT", "/uploads/", 403, ""));
    const auto error = shareFailure<ClipShareError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Quorvane couldn't upload the recording.");
    EXPECT_EQ(count("PUT", "/uploads/"), 1u);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(count("POST", "/api/clips/clip-1/complete"), 0u);
}

TEST_F(ShareFixture, RefusedCompletion) {
    app->inject(test::failWith("POST", "/api/clips/clip-1/complete", 500, R"({"error":"x"})"));
    const auto error = shareFailure<ClipShareError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Quorvane couldn't finish the upload.");
}

TEST_F(ShareFixture, LostConnectionsAreRetriedWithGrowingWaits) {
    app->inject(test::dropConnection("PUT", "/uploads/", 2));
    share();
    EXPECT_EQ(count("PUT", "/uploads/"), 3u);
    EXPECT_EQ(waits,
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(4)}));
    EXPECT_TRUE(app->clips().at(0).completed);
}

TEST_F(ShareFixture, TimedOutAttemptsAreRetried) {
    configuration.requestTimeout = std::chrono::milliseconds(1500);
    app->inject(test::stall("PUT", "/uploads/", std::chrono::seconds(10), 2));
    share();
    EXPECT_EQ(count("PUT", "/uploads/"), 3u);
    EXPECT_EQ(waits,
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(4)}));
}

TEST_F(ShareFixture, ThreeLostConnectionsFail) {
    app->inject(test::dropConnection("PUT", "/uploads/", 3));
    const auto error = shareFailure<NetworkError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NetworkError::Code::networkConnectionLost);
    EXPECT_EQ(count("PUT", "/uploads/"), 3u);
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_EQ(count("POST", "/api/clips/clip-1/complete"), 0u);
}

TEST_F(ShareFixture, AnnounceAndCompleteTransportFailuresAreNotRetried) {
    app->inject(test::dropConnection("POST", "/api/clips/upload"));
    EXPECT_EQ(shareFailure<NetworkError>()->code(), NetworkError::Code::networkConnectionLost);
    EXPECT_EQ(count("POST", "/api/clips/upload"), 1u);
    app->inject(test::dropConnection("POST", "/api/clips/clip-"));
    EXPECT_EQ(shareFailure<NetworkError>()->code(), NetworkError::Code::networkConnectionLost);
    EXPECT_EQ(count("POST", "/api/clips/clip-"), 1u);
    EXPECT_TRUE(waits.empty());
}

TEST_F(ShareFixture, OverallTimeLimitEndsAStalledAnswer) {
    configuration.requestTimeout = std::chrono::seconds(30);
    configuration.resourceTimeout = std::chrono::milliseconds(600);
    app->inject(test::stall("POST", "/api/clips/upload", std::chrono::seconds(5)));
    EXPECT_EQ(shareFailure<NetworkError>()->code(), NetworkError::Code::timedOut);
}

TEST_F(ShareFixture, CancellingDuringTheWaitBetweenAttempts) {
    CancellationToken cancel;
    // The cancellation arrives while the share waits before its second attempt.
    configuration.sleep = [&cancel](std::chrono::milliseconds duration, QPointer<CancellationToken> waiting) {
        QTimer::singleShot(100, &cancel, &CancellationToken::cancel);
        return sleepUnlessCancelled(duration, waiting);
    };
    app->inject(test::dropConnection("PUT", "/uploads/", 3));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(share({}, {}, &cancel), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(count("PUT", "/uploads/"), 1u);
}

TEST_F(ShareFixture, CancellingWhileARequestIsOnItsWay) {
    // The cancellation arrives straight from a timer while the web application has not answered yet:
    // the request is aborted and the share ends at once.
    CancellationToken cancel;
    app->inject(test::stall("POST", "/api/clips/upload", std::chrono::seconds(5)));
    QTimer::singleShot(300, &cancel, &CancellationToken::cancel);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_ANY_THROW(share({}, {}, &cancel));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

// What a share that was cancelled came to.
struct CancelledShare {
    int ends = 0;
    bool endedInsideCancel = false;
    std::exception_ptr failure;
};

QCoro::Task<void> observeShare(QCoro::Task<ClipShareResult> share, CancelledShare& run,
                               const bool& insideCancel) {
    try {
        co_await share;
    } catch (...) {
        run.failure = std::current_exception();
    }
    ++run.ends;
    run.endedInsideCancel = insideCancel;
}

TEST_F(ShareFixture, CancellingDirectlyWhileARequestIsOnItsWay) {
    // The owner cancels by a plain call from its own code while the web application holds the announce,
    // or the upload of the file: the share ends once, as cancelled, after the cancelling call has
    // returned (nothing of the share unwinds through it), and sends nothing more.
    const std::pair<const char*, const char*> held[] = {{"POST", "/api/clips/upload"}, {"PUT", "/uploads/"}};
    for (const auto& [method, path] : held) {
        SCOPED_TRACE(path);
        app->clearRequests();
        app->inject(test::stall(method, path, std::chrono::seconds(5)));
        CancellationToken cancel;
        bool insideCancel = false;
        CancelledShare run;
        const auto started = std::chrono::steady_clock::now();
        const QString session = QFileInfo(clip).absolutePath();
        const QCoro::Task<void> observing =
            observeShare(shareClip(clip, thumbnail, session, {}, QString::fromStdString(token), base(),
                                   std::make_shared<UploadSession>(configuration), &cancel),
                         run, insideCancel);
        ASSERT_TRUE(test::processUntil([&] { return count(method, path) == 1; }));
        insideCancel = true;
        cancel.cancel();
        insideCancel = false;
        ASSERT_TRUE(test::processUntil([&] { return run.ends > 0; }));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
        test::processUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(run.ends, 1);
        EXPECT_FALSE(run.endedInsideCancel);
        ASSERT_TRUE(run.failure);
        try {
            std::rethrow_exception(run.failure);
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.code(), NetworkError::Code::cancelled);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "ended otherwise: " << error.what();
        }
        EXPECT_EQ(count("PUT", "/uploads/"), std::string(method) == "PUT" ? 1u : 0u);
        for (const auto& request : app->requests("POST", "/")) {
            EXPECT_EQ(request.path, "/api/clips/upload") << "a request after the cancelled one";
        }
    }
}

TEST_F(ShareFixture, RealWaitEndsOnItsOwn) {
    runTask(sleepUnlessCancelled(std::chrono::milliseconds(50), {}));
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runTask(sleepUnlessCancelled(std::chrono::seconds(30), &cancelled)), CancellationError);
}

TEST_F(ShareFixture, RefusesUnusableAddresses) {
    for (const char* address : {"http://web.example", "ftp://127.0.0.1", "relative/path"}) {
        SCOPED_TRACE(address);
        try {
            share({}, QUrl(address));
            ADD_FAILURE() << "shared";
        } catch (const ClipShareError& error) {
            EXPECT_EQ(error.kind(), ClipShareError::Kind::invalidConfiguration);
        }
    }
    EXPECT_TRUE(app->requests().empty());
}

TEST_F(ShareFixture, MissingFileFailsBeforeAnythingIsSent) {
    QFile::remove(clip);
    EXPECT_THROW(share(), std::filesystem::filesystem_error);
    EXPECT_TRUE(app->requests().empty());
}

TEST_F(ShareFixture, ClipThatIsNoMovieFailsBeforeAnythingIsSent) {
    ASSERT_TRUE(test::writeFile(clip, "not a movie"));
    EXPECT_THROW(share(), ClipMediaError);
    EXPECT_TRUE(app->requests().empty());
}

} // namespace
} // namespace qv
