#include "editor_ui/EditorWindowOpenerService.h"

#include "editor/DownloadsCopy.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/EditorWindow.h"
#include "render/GlSceneRenderer.h"
#include "web/AppAuthError.h"
#include "web/AppAuthService.h"
#include "web/ClipShare.h"
#include "web/UploadSession.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

namespace qv {

EditorWindowOpenerService::EditorWindowOpenerService(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine) {
    // Once the application runs, the editor's content compiles while the user records.
    QTimer::singleShot(0, this, [this] {
        if (m_engine) {
            EditorWindow::prepareContent(m_engine, this);
        }
    });
}

EditorHandOverSettings EditorWindowOpenerService::handOverSettings(const AppState& state,
                                                                   const QDateTime& now) {
    EditorHandOverSettings settings;
    settings.selectedMode = state.sources()->selectedMode();
    if (const auto& window = state.sources()->selectedWindow()) {
        settings.selectedWindow = RecordedWindowName{
            window->applicationName.empty() ? std::nullopt
                                            : std::optional(QString::fromStdString(window->applicationName)),
            QString::fromStdString(window->title)};
    }
    settings.backgroundStyle = state.settings()->backgroundStyle();
    settings.backgroundPadding = state.settings()->backgroundPadding();
    settings.canvasAspectRatio = state.settings()->canvasAspectRatio();
    if (const auto& path = state.settings()->customBackgroundImagePath()) {
        settings.customBackgroundImagePath = path->toStdString();
    }
    settings.customBackgroundThumbnail = state.settings()->customBackgroundThumbnail().value_or(QImage());
    settings.customBackgrounds = state.settings()->customBackgrounds();
    settings.selectedCustomBackgroundID = state.settings()->selectedCustomBackgroundID();
    settings.cursorEditConfiguration = state.settings()->cursorEditConfiguration();
    settings.exportQualityPreference = state.preferenceStore().string(QStringLiteral("exportQuality"));
    settings.exportFrameRatePreference = state.preferenceStore().string(QStringLiteral("exportFrameRate"));
    settings.shareBaseURL = AppAuthService().webBaseURL();
    settings.openedAt = now;
    return settings;
}

EditorHooks EditorWindowOpenerService::hooksFor(AppState& state, std::shared_ptr<UploadSession> uploads,
                                                const std::function<void()>& dismiss) {
    QPointer<AppState> weak(&state);
    EditorHooks hooks;
    hooks.ensureSignedInForShare = [weak]() -> QCoro::Task<AppAuthSession> {
        if (!weak) {
            throw AppAuthError::authenticationFailed(QStringLiteral("Quorvane is no longer available."));
        }
        // The unexpired session, else the application's one sign-in through the browser (refused while
        // the main window's sign-in runs).
        QCoro::Task<AppAuthSession> signingIn = weak->account()->ensureSignedIn();
        co_return co_await signingIn;
    };
    hooks.uploadShareVideo = [uploads](std::filesystem::path file, ThumbnailResult thumbnail,
                                       std::filesystem::path session, QString title, QString token,
                                       QUrl address) -> QCoro::Task<ClipShareResult> {
        auto task = shareClip(QString::fromStdString(file.string()), std::move(thumbnail),
                              QString::fromStdString(session.string()), std::move(title), std::move(token),
                              std::move(address), uploads);
        co_return co_await std::move(task);
    };
    hooks.openSharedURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    hooks.saveLocalBuildClip = [](const std::filesystem::path& file) {
        return saveRecordingCopyToDownloads(file, std::nullopt, QDateTime::currentDateTime());
    };
    // The look the user picks becomes the next recording's default.
    hooks.onBackgroundChange = [weak](BackgroundStyle style, std::optional<std::string> path,
                                      QImage thumbnail) {
        if (weak) {
            weak->settings()->rememberBackground(
                style, path ? std::optional(QString::fromStdString(*path)) : std::nullopt,
                thumbnail.isNull() ? std::nullopt : std::optional(thumbnail));
        }
    };
    hooks.onBackgroundPaddingChange = [weak](double padding) {
        if (weak) {
            weak->settings()->rememberBackgroundPadding(padding);
        }
    };
    hooks.onCanvasAspectRatioChange = [weak](CanvasAspectRatio ratio) {
        if (weak) {
            weak->settings()->rememberCanvasAspectRatio(ratio);
        }
    };
    hooks.onCursorConfigurationChange = [weak](const CursorEditConfiguration& configuration) {
        if (weak) {
            weak->settings()->rememberCursorEditConfiguration(configuration);
        }
    };
    hooks.onCustomBackgroundsChange = [weak](const std::vector<CustomBackgroundItem>& items,
                                             std::optional<Uuid> selected) {
        if (weak) {
            weak->settings()->rememberCustomBackgrounds(items, selected);
        }
    };
    hooks.onDismiss = dismiss;
    return hooks;
}

bool EditorWindowOpenerService::gpuSurfaceAvailable() {
    static const bool available = [] {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
            return false;
        }
        QOpenGLContext context;
        context.setFormat(QSurfaceFormat::defaultFormat());
        if (!context.create()) {
            return false;
        }
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) {
            return false;
        }
        const bool made = GlSceneRenderer::create(RenderScene{}) != nullptr;
        context.doneCurrent();
        return made;
    }();
    return available;
}

QWindow* EditorWindowOpenerService::openEditor(AppState& state,
                                               const std::filesystem::path& sessionDirectory) {
    const EditorStartingValues values =
        makeEditorStartingValues(sessionDirectory, handOverSettings(state, QDateTime::currentDateTime()));
    UploadSession::Configuration uploadConfiguration;
    uploadConfiguration.requestTimeout = std::chrono::seconds(60);
    uploadConfiguration.resourceTimeout = std::chrono::seconds(14400);
    auto uploads = std::make_shared<UploadSession>(uploadConfiguration);

    auto window = std::make_shared<QPointer<EditorWindow>>();
    EditorHooks hooks = hooksFor(state, uploads, [window] { EditorWindow::closeFromApp(*window); });
    EditorPlayback::Options options;
    options.gpuSurfaceAvailable = gpuSurfaceAvailable();
    auto model = std::make_unique<EditorViewModel>(values, std::move(hooks), state.sharedPreferenceStore(),
                                                   std::make_unique<EditorPlayback>(std::move(options)));
    auto* view = new EditorWindow(m_engine, std::move(model));
    *window = view;
    QPointer<AppState> weakState(&state);
    view->onDismiss = [weakState, view] {
        if (weakState) {
            weakState->editorWindowClosed();
        }
        view->deleteLater();
    };
    view->present();
    return view;
}

void EditorWindowOpenerService::closeEditor(QWindow* window) {
    EditorWindow::closeFromApp(qobject_cast<EditorWindow*>(window));
}

} // namespace qv
