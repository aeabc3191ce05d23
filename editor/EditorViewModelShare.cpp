// Whole-clip actions: render, share, save to Downloads, discard.

#include "editor/EditorViewModel.h"

#include "editor/RenderProgressRelay.h"
#include "web/ClipShareError.h"
#include "web/WebAddress.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

namespace {

// A failure of a whole-clip action whose text is shown as it is.
class EditorActionError : public std::runtime_error {
public:
    explicit EditorActionError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

QString errorText(const std::exception& error) {
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return QString::fromStdString(file->code().message());
    }
    return QString::fromUtf8(error.what());
}

// Runs `work` on the shared thread pool; the future reports its value on the awaiting thread. `work`
// must not throw (failures travel inside T).
template <class T, class Work> QFuture<T> runOffGuiThread(Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

struct CopyOutcome {
    std::optional<fs::path> copy;
    QString error;
};

const QString kClosed = QStringLiteral("The editor was closed.");

} // namespace

void EditorViewModel::PreparedShareVideo::cleanUp() const {
    if (shouldDeleteAfterUpload) {
        std::error_code ignored;
        fs::remove(url, ignored);
    }
}

SessionBuildConfiguration EditorViewModel::exportConfiguration() const {
    const PreviewConfiguration& c = m_presentation->configuration();
    SessionBuildConfiguration configuration;
    configuration.backgroundStyle = c.backgroundStyle;
    configuration.canvasAspectRatio = c.canvasAspectRatio;
    configuration.customImagePath = c.customBackgroundImagePath;
    configuration.customItem = m_presentation->selectedCustomBackgroundItem();
    configuration.cursorConfiguration = c.cursorConfiguration;
    configuration.backgroundPadding = c.backgroundPadding;
    configuration.screenCornerRadius = c.screenCornerRadius;
    configuration.backgroundShadowDepth = c.backgroundShadowDepth;
    configuration.webcamOverlayEnabled = c.webcamOverlayEnabled;
    configuration.exportQuality = m_presentation->exportQuality();
    configuration.exportFrameRate = m_presentation->exportFrameRate();
    return configuration;
}

void EditorViewModel::applyRenderProgress(double exportFraction) {
    if (m_isRendering) {
        setRenderProgress(0.7 * exportFraction);
    }
}

QFuture<ExportOutcome> EditorViewModel::startExport(const std::shared_ptr<RenderProgressRelay>& relay) const {
    return runOffGuiThread<ExportOutcome>(
        [composer = m_composer, configuration = exportConfiguration(), edit = timelineEdit(), relay] {
            try {
                return ExportOutcome{composer.makeShareableExport(configuration, edit,
                                                                  [relay](double p) { relay->report(p); }),
                                     {}};
            } catch (const std::exception& error) {
                return ExportOutcome{std::nullopt, errorText(error)};
            } catch (...) {
                return ExportOutcome{std::nullopt, QStringLiteral("Export failed.")};
            }
        });
}

static QFuture<CopyOutcome>
startCopy(const std::function<std::filesystem::path(const std::filesystem::path&)>& hook,
          const std::filesystem::path& file) {
    return runOffGuiThread<CopyOutcome>([hook, file] {
        try {
            return CopyOutcome{hook(file), {}};
        } catch (const std::exception& error) {
            return CopyOutcome{std::nullopt, errorText(error)};
        } catch (...) {
            return CopyOutcome{std::nullopt, QStringLiteral("The copy failed.")};
        }
    });
}

QCoro::Task<EditorViewModel::PreparedShareVideo> EditorViewModel::prepareShareVideo() {
    const QPointer<EditorViewModel> self(this);
    setIsRendering(true);
    setStatusMessage(QStringLiteral("Rendering video…"));
    const std::shared_ptr<RenderProgressRelay> relay = m_progressRelay;
    relay->open();
    // The future is made outside the co_await expression: g++ 12 destroys temporaries of a co_await
    // operand twice when they hold lambdas with captures.
    QFuture<ExportOutcome> rendering = startExport(relay);
    const ExportOutcome outcome = co_await rendering;
    const double lastReported = relay->close();
    if (!self) {
        if (outcome.result && outcome.result->shouldDeleteAfterUse) {
            std::error_code ignored;
            fs::remove(outcome.result->videoURL, ignored);
        }
        throw EditorActionError(kClosed);
    }
    if (lastReported >= 0) {
        applyRenderProgress(lastReported); // a report still on its way to this thread is not lost
    }
    setIsRendering(false);
    if (!outcome.result) {
        throw EditorActionError(outcome.error);
    }
    PreparedShareVideo video;
    video.url = outcome.result->videoURL;
    if (!outcome.result->thumbnail.jpegData.empty()) {
        video.thumbnail = outcome.result->thumbnail;
    }
    video.shouldDeleteAfterUpload = outcome.result->shouldDeleteAfterUse;
    co_return video;
}

// --- share ---

bool EditorViewModel::share() {
    if (isBusy()) {
        return false;
    }
    setRenderProgress(0);
    setStatusMessage(QStringLiteral("Preparing share…"));
    setErrorMessage(std::nullopt);
    setActionRunning(true);
    runShare(); // runs on by itself; the task ends with the share
    return true;
}

std::optional<QUrl> EditorViewModel::clipPageAddress(const QUrl& base, const QString& clipId) {
    // An id of dots only would become a "." or ".." segment (QUrl decodes the escaped dots again), which
    // a browser resolves to another page.
    const bool onlyDots =
        std::all_of(clipId.begin(), clipId.end(), [](QChar c) { return c == QLatin1Char('.'); });
    if (clipId.isEmpty() || onlyDots || !isHttpAddress(base)) {
        return std::nullopt;
    }
    const QUrl page = appendingPath(base, QStringLiteral("/clips/") + encodedPathSegment(clipId));
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    if (!isHttpAddress(page) || page.scheme() != base.scheme() || page.host() != base.host() ||
        port(page) != port(base)) {
        return std::nullopt;
    }
    return page;
}

QCoro::Task<void> EditorViewModel::runShare() {
    const QPointer<EditorViewModel> self(this);
    std::optional<PreparedShareVideo> prepared;
    std::optional<QString> failure;
    try {
        PreparedShareVideo video = co_await prepareShareVideo();
        prepared = video;
        if (!self) {
            throw EditorActionError(kClosed);
        }
        setStatusMessage(QStringLiteral("Waiting for sign-in…"));
        setRenderProgress(std::max(m_renderProgress, 0.72));
        if (!m_hooks.ensureSignedInForShare) {
            throw EditorActionError(QStringLiteral("Quorvane is no longer available."));
        }
        // The hooks are called through copies kept in this frame: a hook's coroutine may read its lambda's
        // captures after the editor (and the hook it holds) is gone.
        const auto signInHook = m_hooks.ensureSignedInForShare;
        QCoro::Task<AppAuthSession> signIn = signInHook();
        const AppAuthSession session = co_await signIn;
        if (!self) {
            throw EditorActionError(kClosed);
        }
        if (!m_values.shareBaseURL) {
            throw ClipShareError(ClipShareError::Kind::invalidConfiguration);
        }
        const QUrl base = *m_values.shareBaseURL;
        setIsUploading(true);
        setStatusMessage(QStringLiteral("Uploading recording…"));
        setRenderProgress(std::max(m_renderProgress, 0.8));
        if (!prepared->thumbnail) {
            throw ClipShareError::uploadFailed(
                QStringLiteral("Quorvane couldn't generate a thumbnail for this clip."));
        }
        if (!m_hooks.uploadShareVideo) {
            throw EditorActionError(QStringLiteral("Quorvane is no longer available."));
        }
        // A named task: g++ 12 mishandles temporaries inside a co_await operand.
        const auto uploadHook = m_hooks.uploadShareVideo;
        QCoro::Task<ClipShareResult> upload =
            uploadHook(prepared->url, *prepared->thumbnail, m_values.sessionDirectory, m_previewTitle,
                       session.token, base);
        const ClipShareResult result = co_await upload;
        if (!self) {
            throw EditorActionError(kClosed);
        }
        // The page is checked before the session goes: an answer that names no page of the web
        // application fails the share with the session still here.
        const auto page = clipPageAddress(base, result.clipId);
        if (!page) {
            throw ClipShareError(ClipShareError::Kind::invalidResponse);
        }
        setIsUploading(false);
        removeSession(false);
        prepared->cleanUp();
        prepared.reset();
        openSharedClip(*page);
        setActionRunning(false);
        emit actionFinished();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (failure) {
        if (prepared) {
            prepared->cleanUp();
        }
        if (self) {
            handleShareFailure(*failure);
        }
    }
}

void EditorViewModel::openSharedClip(const QUrl& page) {
    setRenderProgress(1);
    setStatusMessage(QStringLiteral("Opening clip…"));
    if (m_hooks.openSharedURL) {
        m_hooks.openSharedURL(page);
    }
    if (m_hooks.onDismiss) {
        m_hooks.onDismiss();
    }
}

void EditorViewModel::handleShareFailure(const QString& message) {
    setIsRendering(false);
    setIsUploading(false);
    setStatusMessage(std::nullopt);
    setErrorMessage(message);
    m_playback->rebuildPlaybackAsset(false);
    setActionRunning(false);
    emit actionFinished();
}

// --- save to Downloads ---

bool EditorViewModel::startSaveToDownloads() {
    if (isBusy()) {
        return false;
    }
    setActionRunning(true);
    runSave();
    return true;
}

bool EditorViewModel::requestSaveToDownloads() {
    return canSaveLocally() && startSaveToDownloads();
}

QCoro::Task<void> EditorViewModel::runSave() {
    const QPointer<EditorViewModel> self(this);
    std::optional<QString> failure;
    try {
        co_await saveToDownloads();
    } catch (const EditorSaveError& error) {
        failure = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        handleSaveFailure(*failure);
    }
    setActionRunning(false);
    emit actionFinished();
}

QCoro::Task<fs::path> EditorViewModel::saveToDownloads() {
    const QPointer<EditorViewModel> self(this);
    if (!m_hooks.saveLocalBuildClip || m_isRendering || m_isUploading) {
        throw EditorSaveError();
    }
    setRenderProgress(0);
    setStatusMessage(QStringLiteral("Saving clip…"));
    setErrorMessage(std::nullopt);
    const PreparedShareVideo video = co_await prepareShareVideo();
    if (!self) {
        video.cleanUp();
        throw EditorActionError(kClosed);
    }
    QFuture<CopyOutcome> copying = startCopy(m_hooks.saveLocalBuildClip, video.url);
    const CopyOutcome outcome = co_await copying;
    if (!outcome.copy) {
        video.cleanUp();
        throw EditorActionError(outcome.error);
    }
    if (self) {
        setRenderProgress(1);
        setStatusMessage(QStringLiteral("Saved clip to Downloads as ") +
                         QString::fromStdString(outcome.copy->filename().string()) + QStringLiteral("."));
    }
    video.cleanUp();
    co_return *outcome.copy;
}

void EditorViewModel::handleSaveFailure(const QString& message) {
    setIsRendering(false);
    setStatusMessage(std::nullopt);
    setErrorMessage(QStringLiteral("Couldn't save clip. ") + message);
    m_playback->rebuildPlaybackAsset(false);
}

// --- discard ---

bool EditorViewModel::discardSession() {
    if (isBusy()) {
        return false;
    }
    return removeSession(true);
}

bool EditorViewModel::removeSession(bool reportFailure) {
    m_playback->pause();
    m_playback->releaseMedia();
    clearScene();
    std::error_code error;
    fs::remove_all(m_values.sessionDirectory, error);
    if (!error) {
        return true;
    }
    if (reportFailure) {
        setErrorMessage(QStringLiteral("Quorvane couldn't delete this recording: ") +
                        QString::fromStdString(error.message()));
        // Whatever is left of the session stays editable.
        m_playback->configurePlayback();
    }
    return false;
}

} // namespace qv
