// Share, save and discard against the stand-in web application on 127.0.0.1 and real renders of fixture
// sessions.

#include "EditorTestSupport.h"
#include "editor/DownloadsCopy.h"
#include "tests/web/FakeWebAppSupport.h"
#include "web/ClipShare.h"
#include "web/UploadSession.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <qcoro/qcorotimer.h>

namespace qv {
namespace {

using test::EditorSession;
namespace fs = std::filesystem;

struct ActionTest : ::testing::Test {
    std::unique_ptr<dev::FakeWebApp> app = std::make_unique<dev::FakeWebApp>();
    EditorSession editor{"--no-webcam --no-audio"};
    std::shared_ptr<UploadSession> uploads = std::make_shared<UploadSession>();
    QString token;
    bool holdSignIn = false;
    std::optional<QString> signInFailure;
    int signIns = 0;
    std::unique_ptr<EditorViewModel> model;
    std::vector<double> progress;
    fs::path downloads = editor.scratch / "Downloads";

    void SetUp() override {
        test::application();
        token = QString::fromStdString(signInDirectly());
        editor.settings.shareBaseURL = QUrl(QString::fromStdString(app->baseUrl()));
        // Nothing drawn over the recording: the quick plain conversion makes the clip.
        editor.settings.backgroundStyle = BackgroundStyle::none;
        editor.settings.cursorEditConfiguration.isVisible = false;
        editor.hooks.ensureSignedInForShare = [this]() -> QCoro::Task<AppAuthSession> {
            ++signIns;
            while (holdSignIn) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            }
            if (signInFailure) {
                throw std::runtime_error(signInFailure->toStdString());
            }
            co_return AppAuthSession{token, QDateTime::currentDateTimeUtc().addDays(1), {}};
        };
        editor.hooks.uploadShareVideo = [this](fs::path file, ThumbnailResult thumbnail, fs::path folder,
                                               QString title, QString sessionToken,
                                               QUrl webApp) -> QCoro::Task<ClipShareResult> {
            QCoro::Task<ClipShareResult> upload =
                shareClip(QString::fromStdString(file.string()), std::move(thumbnail),
                          QString::fromStdString(folder.string()), title, sessionToken, webApp, uploads);
            co_return co_await upload;
        };
        fs::create_directories(downloads);
        editor.hooks.saveLocalBuildClip = [this](const fs::path& file) {
            return saveRecordingCopyToDownloads(file, downloads,
                                                QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30)));
        };
    }

    void open() {
        model = editor.open();
        QObject::connect(model.get(), &EditorViewModel::renderProgressChanged,
                         [this] { progress.push_back(model->renderProgress()); });
    }

    bool waitIdle() {
        return test::processUntil([&] { return !model->isBusy(); }, std::chrono::seconds(120));
    }

    std::string signInDirectly() {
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
        QNetworkRequest authorize{QUrl(QString::fromStdString(
            post("/api/auth/native/start",
                 {{"redirectUri", "http://127.0.0.1:9/auth/callback"}})["authorizationUrl"]
                .get<std::string>()))};
        authorize.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                               QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(authorize);
        test::processUntil([&] { return reply->isFinished(); });
        const QUrlQuery query(reply->header(QNetworkRequest::LocationHeader).toUrl());
        reply->deleteLater();
        const auto complete =
            post("/api/auth/native/complete", {{"code", query.queryItemValue("code").toStdString()},
                                               {"state", query.queryItemValue("state").toStdString()}});
        app->clearRequests();
        return complete["token"];
    }

    std::size_t uploadCount() const { return app->requests("PUT", "/").size(); }
};

TEST_F(ActionTest, ShareUploadsOpensTheClipPageRemovesTheSessionAndCloses) {
    open();
    ASSERT_TRUE(model->share());
    // The render starts at once, inside the call.
    EXPECT_EQ(model->statusMessage(), "Rendering video…");
    EXPECT_TRUE(model->isRendering());
    EXPECT_TRUE(model->isBusy());
    EXPECT_EQ(model->shareTitle(), "Sharing…");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), "Opening clip…");
    EXPECT_EQ(model->renderProgress(), 1.0);
    EXPECT_EQ(uploadCount(), 1u);
    ASSERT_EQ(editor.calls.opened.size(), 1u);
    EXPECT_EQ(editor.calls.opened[0].toString().toStdString(),
              app->baseUrl() + "/clips/" + app->clips().at(0).id);
    EXPECT_EQ(editor.calls.dismissed, 1);
    EXPECT_FALSE(fs::exists(editor.session));
    EXPECT_TRUE(app->clips().at(0).completed);
    EXPECT_EQ(app->clips().at(0).title, "Screen");
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the bar never moves back";
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.8), progress.end());
}

TEST_F(ActionTest, WhileWaitingForSignInEveryOtherActionIsRefused) {
    holdSignIn = true;
    signInFailure = QString("Quorvane sign-in was cancelled.");
    open();
    ASSERT_TRUE(model->share());
    ASSERT_TRUE(test::processUntil([&] { return signIns == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(model->statusMessage(), "Waiting for sign-in…");
    EXPECT_GE(model->renderProgress(), 0.72);
    EXPECT_FALSE(model->isRendering());
    EXPECT_FALSE(model->isUploading());
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->canShare());
    EXPECT_FALSE(model->share());
    EXPECT_FALSE(model->startSaveToDownloads());
    EXPECT_FALSE(model->discardSession());
    EXPECT_TRUE(fs::exists(editor.session / "display.mov"));

    // What the status panel shows while busy.
    const double p = model->renderProgress();
    model->setStatusMessage(std::nullopt);
    EXPECT_EQ(model->footerStatus(), EditorStatusState::progress("Rendering video…", p));
    model->setStatusMessage(QString(""));
    EXPECT_EQ(model->footerStatus(), EditorStatusState::progress("", p));
    model->setErrorMessage(QString(""));
    EXPECT_EQ(model->footerStatus(), EditorStatusState::progress("", p)) << "an empty error is none";
    model->setErrorMessage(QString("Disk trouble."));
    EXPECT_EQ(model->footerStatus(), EditorStatusState::error("Disk trouble."))
        << "the error wins while busy";
    model->setErrorMessage(std::nullopt);

    holdSignIn = false;
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(), "Quorvane sign-in was cancelled.");
    EXPECT_EQ(model->statusMessage(), std::nullopt);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(uploadCount(), 0u);
    EXPECT_TRUE(fs::exists(editor.session / "display.mov"));
    EXPECT_FALSE(fs::exists(editor.session / "display.share.mp4"));
    EXPECT_TRUE(model->canShare());
}

TEST_F(ActionTest, ClosingTheEditorWhileASignInWaitsEndsTheShareQuietly) {
    holdSignIn = true;
    bool signInEnded = false;
    editor.hooks.ensureSignedInForShare = [this, &signInEnded]() -> QCoro::Task<AppAuthSession> {
        ++signIns;
        while (holdSignIn) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        signInEnded = true;
        co_return AppAuthSession{token, QDateTime::currentDateTimeUtc().addDays(1), {}};
    };
    open();
    ASSERT_TRUE(model->share());
    ASSERT_TRUE(test::processUntil([&] { return signIns == 1; }, std::chrono::seconds(120)));
    model.reset(); // the window closed (a new recording's editor replaced it)
    holdSignIn = false;
    ASSERT_TRUE(test::processUntil([&] { return signInEnded; }));
    test::drainEvents();
    EXPECT_EQ(uploadCount(), 0u);
    EXPECT_TRUE(editor.calls.opened.empty());
    EXPECT_EQ(editor.calls.dismissed, 0);
    EXPECT_TRUE(fs::exists(editor.session / "display.mov")) << "closing keeps the session";
}

TEST_F(ActionTest, ASecondShareWhileUploadingIsRefused) {
    app->inject(test::stall("PUT", "/", std::chrono::milliseconds(1500)));
    open();
    ASSERT_TRUE(model->share());
    ASSERT_TRUE(test::processUntil([&] { return model->isUploading(); }, std::chrono::seconds(120)));
    EXPECT_EQ(model->footerStatus(),
              EditorStatusState::progress("Uploading recording…", model->renderProgress()));
    EXPECT_FALSE(model->share());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(app->requests("POST", "/api/clips/upload").size(), 1u);
    EXPECT_EQ(uploadCount(), 1u);
}

TEST_F(ActionTest, ShareFailuresKeepTheSession) {
    struct Case {
        const char* name;
        std::function<void(ActionTest&)> arrange;
        QString error;
    };
    const std::vector<Case> cases{
        {"no web application address", [](ActionTest& t) { t.editor.settings.shareBaseURL.reset(); },
         "Quorvane sharing isn't configured with a valid web app URL."},
        {"upload refused",
         [](ActionTest& t) {
             t.editor.settings.shareBaseURL = QUrl(QString::fromStdString(t.app->baseUrl()));
             t.app->inject(
                 test::failWith("POST", "/api/clips/upload", 500, R"({"error": "Storage is full."})", 3));
         },
         "Storage is full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        open();
        ASSERT_TRUE(model->share());
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(model->footerStatus(), EditorStatusState::error(c.error));
        EXPECT_FALSE(model->isRendering());
        EXPECT_FALSE(model->isUploading());
        EXPECT_TRUE(fs::exists(editor.session / "display.mov"));
        EXPECT_TRUE(editor.calls.opened.empty());
        EXPECT_EQ(editor.calls.dismissed, 0);
    }
    EXPECT_EQ(signIns, 2) << "each share signed in before it failed";
}

TEST_F(ActionTest, SaveCopiesIntoDownloads) {
    open();
    ASSERT_TRUE(model->startSaveToDownloads());
    EXPECT_FALSE(model->startSaveToDownloads()) << "one at a time";
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), "Saved clip to Downloads as quorvane-2025-03-01-101530.mp4.");
    EXPECT_EQ(model->renderProgress(), 1.0);
    EXPECT_TRUE(fs::exists(downloads / "quorvane-2025-03-01-101530.mp4"));
    ASSERT_TRUE(model->startSaveToDownloads());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->statusMessage(), "Saved clip to Downloads as quorvane-2025-03-01-101530-2.mp4.");
    EXPECT_TRUE(fs::exists(editor.session / "display.mov"));
}

TEST_F(ActionTest, SaveFailures) {
    editor.hooks.saveLocalBuildClip = [](const fs::path& file) -> fs::path {
        throw fs::filesystem_error("copy", file, std::make_error_code(std::errc::no_space_on_device));
    };
    open();
    ASSERT_TRUE(model->startSaveToDownloads());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(), "Couldn't save clip. No space left on device");
    EXPECT_FALSE(model->isRendering());

    editor.hooks.saveLocalBuildClip = nullptr;
    open();
    EXPECT_FALSE(model->canSaveLocally());
    ASSERT_TRUE(model->startSaveToDownloads());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->errorMessage(),
              "Couldn't save clip. Saving to Downloads isn't available in this build.");
}

TEST_F(ActionTest, DiscardRemovesTheSessionOrSaysWhyNot) {
    open();
    ASSERT_TRUE(model->discardSession());
    EXPECT_FALSE(fs::exists(editor.session));
    EXPECT_FALSE(model->playback()->isPlaying());
    EXPECT_FALSE(model->sceneEvaluator());
    EXPECT_EQ(editor.calls.dismissed, 0) << "the window closes itself";

    // A folder that cannot be removed: the failure is shown and the editor stays usable.
    EditorStartingValues values = makeEditorStartingValues("/proc/1/fdinfo", editor.settings);
    EditorViewModel stuck(values, editor.hooks);
    EXPECT_FALSE(stuck.discardSession());
    ASSERT_TRUE(stuck.errorMessage());
    EXPECT_TRUE(stuck.errorMessage()->startsWith("Quorvane couldn't delete this recording: "))
        << stuck.errorMessage()->toStdString();
}

} // namespace
} // namespace qv
