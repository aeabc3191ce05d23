#include "editor/EditorPlayback.h"

#include "editor/EditorViewModel.h"
#include "platform/HostClock.h"
#include "pulse/NullAudioOutput.h"
#include "pulse/PulseAudioOutput.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace qv {

namespace {

constexpr int64_t kTickNanoseconds = 1'000'000'000 / 60;

// Seconds on the 1/600 s grid every converted time of the editor lies on.
double onGrid(double seconds) {
    return std::isfinite(seconds) ? std::round(seconds * 600) / 600 : seconds;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::unique_ptr<AudioOutput> defaultOutput() {
    try {
        return std::make_unique<PulseAudioOutput>();
    } catch (const std::exception&) {
        // No sound server: the clip plays silently on the host clock.
        return std::make_unique<NullAudioOutput>();
    }
}

} // namespace

EditorPlayback::EditorPlayback(Options options, QObject* parent)
    : QObject(parent)
    , m_gpuSurfaceAvailable(options.gpuSurfaceAvailable) {
    auto output = options.audioOutput ? std::move(options.audioOutput) : defaultOutput();
    m_player = std::make_unique<MediaPlayer>(std::move(output), guiPoster());
    // The camera recording has no sound of its own: its clock is the host clock.
    m_webcamPlayer = std::make_unique<MediaPlayer>(std::make_unique<NullAudioOutput>(), guiPoster());
    QPointer<EditorPlayback> self(this);
    m_player->setEndHandler([self](const std::shared_ptr<const PlayerItem>& item) {
        if (self) {
            self->playbackEnded(item);
        }
    });
    m_tickTimer.setSingleShot(true);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &EditorPlayback::tick);
}

EditorPlayback::~EditorPlayback() {
    // The players' threads end here, before the QObject goes: nothing is posted to it afterwards.
    m_webcamPlayer.reset();
    m_player.reset();
}

void EditorPlayback::attach(EditorViewModel* model) {
    m_model = model;
}

MainThreadPoster EditorPlayback::guiPoster() {
    return [this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    };
}

// --- observed fields ---

void EditorPlayback::setCurrentTimeSeconds(double value) {
    if (m_currentTimeSeconds == value) {
        return;
    }
    m_currentTimeSeconds = value;
    emit currentTimeSecondsChanged();
}

void EditorPlayback::setDurationSeconds(double value) {
    if (m_durationSeconds == value) {
        return;
    }
    m_durationSeconds = value;
    emit durationSecondsChanged();
}

void EditorPlayback::setIsPlaying(bool value) {
    if (m_isPlaying == value) {
        return;
    }
    m_isPlaying = value;
    emit isPlayingChanged();
}

void EditorPlayback::setPlaybackReachedEnd(bool value) {
    if (m_playbackReachedEnd == value) {
        return;
    }
    m_playbackReachedEnd = value;
    emit playbackReachedEndChanged();
}

void EditorPlayback::setUsesGpuSurface(bool value) {
    if (m_usesGpuSurface == value) {
        return;
    }
    m_usesGpuSurface = value;
    emit usesGpuSurfaceChanged();
}

double EditorPlayback::clampTimeToDuration(double seconds, double duration, bool reset) {
    if (reset || !std::isfinite(seconds)) {
        return 0;
    }
    const double t = std::max(seconds, 0.0);
    if (!std::isfinite(duration) || !(duration > 0) || t < duration) {
        return t;
    }
    return std::max(duration - std::min(kPlaybackEndTolerance, duration), 0.0);
}

bool EditorPlayback::isIdentityEdit() const {
    return m_model->timelineEdit().isIdentity(m_model->sourceDurationSeconds());
}

// --- preview modes ---

void EditorPlayback::configurePlayback() {
    m_tickTimer.stop();
    const double duration = m_model->timelineEdit().editedDuration();
    setDurationSeconds(duration > 0 ? duration : 0.0);
    setCurrentTimeSeconds(0);
    setIsPlaying(false);
    setPlaybackReachedEnd(false);

    if (!isIdentityEdit()) {
        leaveLivePreview();
        rebuildPlaybackAsset(false);
        return;
    }
    const SessionAssetComposer& composer = m_model->composer();
    m_player->replaceCurrentItem(PlayerItem::plain(composer.makePreviewPlayerItem()));
    m_lastDisplayPixelBuffer.reset();
    m_lastDisplayItemTime.reset();
    if (composer.hasFile("webcam.mp4")) {
        m_webcamPlayer->replaceCurrentItem(PlayerItem::videoFile(composer.sessionDirectory() / "webcam.mp4"));
        // Its first picture may come after the screen's: the preview waits for it (drawn by its seek).
        m_awaitingFirstWebcamPicture = true;
        seekWebcam(0);
    } else {
        m_webcamPlayer->replaceCurrentItem(nullptr);
    }
    m_lastWebcamPixelBuffer.reset();
    const bool backgroundChanged = m_model->buildScene();
    // A fresh renderer for every identity configuration: the preview surface makes it on its render thread
    // from the scene it is handed.
    m_hasRenderer = m_gpuSurfaceAvailable;
    setUsesGpuSurface(m_hasRenderer);
    if (m_hasRenderer) {
        sceneRebuilt(backgroundChanged);
        // The new item's first picture is decoded a moment after it is installed, so the frame just
        // handed over has no screen in it: a seek to the start ticks once the picture is there, and the
        // preview opens on the recording rather than on the background alone. A later seek supersedes it.
        QPointer<EditorPlayback> self(this);
        const uint64_t serial = ++m_seekSerial;
        m_player->seek(0, [self, serial](bool finished) {
            if (self && finished && serial == self->m_seekSerial) {
                self->tickAt(self->m_player->currentTime());
            }
        });
    } else {
        rebuildPlaybackAsset(false);
    }
}

void EditorPlayback::leaveLivePreview() {
    setUsesGpuSurface(false);
    m_hasRenderer = false;
    m_model->clearScene();
    m_lastDisplayPixelBuffer.reset();
    m_lastDisplayItemTime.reset();
    m_lastWebcamPixelBuffer.reset();
    m_awaitingFirstWebcamPicture = false;
    m_webcamPlayer->replaceCurrentItem(nullptr);
}

void EditorPlayback::sceneRebuilt(bool) {
    renderCurrentFrame(m_player->currentTime());
}

void EditorPlayback::rebuildPlaybackAsset(bool restartAtStart) {
    if (m_usesGpuSurface && isIdentityEdit()) {
        if (restartAtStart) {
            seek(0);
        }
        m_model->rebuildScene();
        return;
    }
    const double remembered = m_player->currentTime();
    const double rateBefore = m_player->rate();

    const SessionAssetComposer& composer = m_model->composer();
    const ClipTimelineEdit& edit = m_model->timelineEdit();
    const double finalDuration = std::max(0.0, m_model->sourceDurationSeconds());
    const std::optional<ClipTimelineEdit> normalized = edit.normalized(finalDuration);
    // The composed preview keeps the recording's own shape: the canvas, corners and shadow of the editor's
    // settings apply to the export only.
    SessionBuildConfiguration configuration = m_model->exportConfiguration();
    const bool cursorDrawn = configuration.cursorConfiguration.isVisible && composer.hasFile("cursor.json");
    const bool plainSuffices = title(configuration.backgroundStyle) == "None" &&
                               rawValue(configuration.canvasAspectRatio) == "original" &&
                               !composer.hasCompanionMedia() &&
                               (!normalized || normalized->isIdentity(finalDuration)) && !cursorDrawn;

    std::shared_ptr<const PlayerItem> item;
    std::optional<QString> failure;
    if (!plainSuffices) {
        configuration.canvasAspectRatio = CanvasAspectRatio::original;
        configuration.screenCornerRadius = 0.012;
        configuration.backgroundShadowDepth = 0;
        configuration.exportQuality.reset();
        configuration.exportFrameRate.reset();
        try {
            item = PlayerItem::composed(composer.buildAsset(edit, configuration));
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!item) {
        item = PlayerItem::plain(composer.makePreviewPlayerItem());
    }
    if (failure) {
        m_buildFailure = failure;
        m_model->setErrorMessage(failure);
    } else if (m_buildFailure) {
        // Only the failure of an earlier build is cleared: a share or save that failed and then rebuilt
        // keeps its own message on screen.
        if (m_model->errorMessage() == m_buildFailure) {
            m_model->setErrorMessage(std::nullopt);
        }
        m_buildFailure.reset();
    }

    const double target = onGrid(clampTimeToDuration(remembered, item->durationSeconds(), restartAtStart));
    m_player->replaceCurrentItem(item);
    QPointer<EditorPlayback> self(this);
    ++m_seekSerial;
    m_player->seek(target, [self, rateBefore](bool) {
        if (!self) {
            return;
        }
        if (rateBefore > 0) {
            self->m_player->setRate(rateBefore);
        } else {
            self->m_player->pause();
        }
        self->tickAt(self->m_player->currentTime());
        if (rateBefore > 0) {
            self->scheduleTick();
        }
    });
}

// --- the tick ---

void EditorPlayback::scheduleTick() {
    if (m_tickTimer.isActive()) {
        return;
    }
    const int64_t now = HostClock::nowNanoseconds();
    if (m_nextTickNanoseconds <= now || m_nextTickNanoseconds - now > 2 * kTickNanoseconds) {
        m_nextTickNanoseconds = now + kTickNanoseconds;
    }
    const auto wait = std::chrono::milliseconds((m_nextTickNanoseconds - now + 500'000) / 1'000'000);
    m_tickTimer.start(wait);
}

void EditorPlayback::tick() {
    m_nextTickNanoseconds += kTickNanoseconds;
    const int64_t begin = HostClock::nowNanoseconds();
    const double cpuBegin = threadCpuSeconds();
    tickAt(m_player->currentTime());
    const double spent = static_cast<double>(HostClock::nowNanoseconds() - begin) / 1e9;
    const double cpu = threadCpuSeconds() - cpuBegin;
    ++m_tickStatistics.ticks;
    m_tickStatistics.totalSeconds += spent;
    m_tickStatistics.longestSeconds = std::max(m_tickStatistics.longestSeconds, spent);
    m_tickStatistics.totalCpuSeconds += cpu;
    m_tickStatistics.longestCpuSeconds = std::max(m_tickStatistics.longestCpuSeconds, cpu);
    // The tick runs while the player plays; a stop by other means (the end) is noticed by this tick.
    if (m_player->rate() > 0) {
        scheduleTick();
    }
}

void EditorPlayback::tickAt(double seconds) {
    setCurrentTimeSeconds(seconds > 0 ? seconds : 0);
    double itemDuration = m_player->currentItem() ? m_player->itemDuration() : m_durationSeconds;
    if (!std::isfinite(itemDuration)) {
        itemDuration = 0;
    }
    setDurationSeconds(std::max(m_durationSeconds, itemDuration));
    setIsPlaying(m_player->rate() > 0);
    if (m_isPlaying) {
        setPlaybackReachedEnd(false);
    }
    syncWebcamPlayer(seconds);
    if (m_usesGpuSurface) {
        renderCurrentFrame(seconds);
    }
    emit ticked(seconds);
}

void EditorPlayback::syncWebcamPlayer(double seconds) {
    if (!m_webcamPlayer->currentItem()) {
        return;
    }
    const double drift = std::abs(m_webcamPlayer->currentTime() - seconds);
    if (std::isnan(drift) || drift <= kCameraDriftThreshold) {
        return;
    }
    seekWebcam(onGrid(seconds));
    if (m_isPlaying) {
        m_webcamPlayer->play();
    }
}

void EditorPlayback::seekWebcam(double seconds) {
    QPointer<EditorPlayback> self(this);
    const uint64_t serial = ++m_webcamSeekSerial;
    m_webcamPlayer->seek(seconds, [self, serial](bool finished) {
        if (!self || serial != self->m_webcamSeekSerial) {
            return;
        }
        // Held back for the camera's first picture, the screen is not held back any longer, whether or
        // not the camera has a picture there.
        self->m_awaitingFirstWebcamPicture = false;
        // While playing the next tick takes the new picture; paused, nothing else would draw it.
        if (finished && !self->m_isPlaying) {
            self->renderCurrentFrame(self->m_currentTimeSeconds);
        }
    });
}

void EditorPlayback::renderCurrentFrame(double seconds) {
    const std::shared_ptr<const SceneEvaluator> evaluator = m_model->sceneEvaluator();
    if (!m_usesGpuSurface || !evaluator) {
        return;
    }
    std::optional<FrameState> frame = evaluator->frameState(std::max(seconds, 0.0));
    if (!frame) {
        return;
    }
    const double itemTime = onGrid(frame->sourceTime.value_or(frame->editedTime));
    // The pictures are shared with the player's queue, not copied: decoded buffers are never written
    // once handed out. A time without a ready picture keeps the last one, so the preview never blanks.
    if (auto display = m_player->frameAt(itemTime); display && display->pixels) {
        m_lastDisplayPixelBuffer = display->pixels;
        m_lastDisplayItemTime = display->itemTime;
    }
    PixelBufferRef webcam;
    if (m_webcamPlayer->currentItem()) {
        if (auto picture = m_webcamPlayer->frameAt(itemTime); picture && picture->pixels) {
            m_lastWebcamPixelBuffer = picture->pixels;
        }
        webcam = m_lastWebcamPixelBuffer;
    }
    emit framesPulled();
    if (m_hasRenderer) {
        const EditorPresentation& look = *m_model->presentation();
        RenderScene scene;
        scene.background = {look.backgroundStyle(), look.customBackgroundImagePath(),
                            look.selectedCustomBackgroundItem()};
        PixelBufferRef display = m_awaitingFirstWebcamPicture && !webcam ? nullptr : m_lastDisplayPixelBuffer;
        m_handedDisplayItemTime = display ? m_lastDisplayItemTime : std::nullopt;
        m_handOff->publish(scene, std::move(frame), RenderFrameInputs{display, webcam});
        emit previewFrameReady();
    }
}

// --- seeking and playing ---

void EditorPlayback::seek(double seconds) {
    const double duration = m_durationSeconds > 0 ? m_durationSeconds : 0.0;
    const double t = seconds > 0 ? seconds : 0.0;
    const double itemDuration = m_player->currentItem() ? m_player->itemDuration() : duration;
    const double target = onGrid(clampTimeToDuration(onGrid(std::min(duration, t)), itemDuration, false));
    const double playhead = std::isfinite(target) ? std::max(target, 0.0) : std::min(t, duration);

    QPointer<EditorPlayback> self(this);
    const uint64_t serial = ++m_seekSerial;
    m_player->seek(target, [self, serial](bool finished) {
        // A finished seek is a jump in time: one tick shows the new picture. Not when a later seek was
        // asked for before this completion came: its picture is not there yet, and its own completion
        // ticks.
        if (self && finished && serial == self->m_seekSerial) {
            self->tickAt(self->m_player->currentTime());
        }
    });
    if (m_webcamPlayer->currentItem()) {
        seekWebcam(target);
    }
    setCurrentTimeSeconds(playhead);
    setPlaybackReachedEnd(false);
    renderCurrentFrame(target);
}

void EditorPlayback::pause() {
    m_player->pause();
    m_webcamPlayer->pause();
    setIsPlaying(false);
    m_tickTimer.stop();
    renderCurrentFrame(m_player->currentTime());
}

void EditorPlayback::play() {
    const double itemDuration = m_player->currentItem() ? m_player->itemDuration() : m_durationSeconds;
    bool restart = m_playbackReachedEnd;
    if (!restart && std::isfinite(m_currentTimeSeconds) && std::isfinite(m_durationSeconds) &&
        m_durationSeconds > 0) {
        const double limit = m_durationSeconds - std::max(kTickInterval, m_model->frameDurationSeconds());
        restart = limit > 0 ? m_currentTimeSeconds >= limit : m_currentTimeSeconds >= 0;
    }
    if (!restart && std::isfinite(itemDuration) && itemDuration > 0) {
        restart = m_player->currentTime() >=
                  std::max(itemDuration - std::min(kPlaybackEndTolerance, itemDuration), 0.0);
    }
    if (!restart) {
        startPlayers();
        return;
    }
    QPointer<EditorPlayback> self(this);
    ++m_seekSerial;
    m_player->seek(0, [self](bool finished) {
        // An interrupted restart (another seek came first) does not start playback.
        if (!self || !finished) {
            return;
        }
        if (self->m_webcamPlayer->currentItem()) {
            self->seekWebcam(0);
        }
        self->setCurrentTimeSeconds(0);
        self->setPlaybackReachedEnd(false);
        self->startPlayers();
    });
}

void EditorPlayback::startPlayers() {
    m_player->play();
    if (m_webcamPlayer->currentItem()) {
        m_webcamPlayer->play();
    }
    setIsPlaying(true);
    setPlaybackReachedEnd(false);
    scheduleTick();
}

void EditorPlayback::playbackEnded(const std::shared_ptr<const PlayerItem>& item) {
    // Only the main item's end counts (the camera player has no end handler at all), and only while it is
    // still the player's item.
    if (!item || item != m_player->currentItem()) {
        return;
    }
    pause();
    seek(std::max(m_durationSeconds, m_model->timelineEdit().editedDuration()));
    setPlaybackReachedEnd(true);
}

void EditorPlayback::dropGpuSurface() {
    m_gpuSurfaceAvailable = false;
    if (!m_usesGpuSurface) {
        return;
    }
    m_hasRenderer = false;
    setUsesGpuSurface(false);
    rebuildPlaybackAsset(false);
}

void EditorPlayback::releaseMedia() {
    pause();
    m_player->replaceCurrentItem(nullptr);
    m_webcamPlayer->replaceCurrentItem(nullptr);
    m_hasRenderer = false;
    setUsesGpuSurface(false);
    m_lastDisplayPixelBuffer.reset();
    m_lastDisplayItemTime.reset();
    m_lastWebcamPixelBuffer.reset();
}

} // namespace qv
