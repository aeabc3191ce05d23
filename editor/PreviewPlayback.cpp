#include "editor/PreviewPlayback.h"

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

PreviewPlayback::PreviewPlayback(Setup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup)) {
    auto output = m_setup.audioOutput ? std::move(m_setup.audioOutput) : defaultOutput();
    m_player = std::make_unique<MediaPlayer>(std::move(output), guiPoster());
    // The camera recording has no sound of its own: its clock is the host clock.
    m_webcamPlayer = std::make_unique<MediaPlayer>(std::make_unique<NullAudioOutput>(), guiPoster());
    QPointer<PreviewPlayback> self(this);
    m_player->setEndHandler([self](const std::shared_ptr<const PlayerItem>& item) {
        if (self) {
            self->playbackEnded(item);
        }
    });
    m_tickTimer.setSingleShot(true);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &PreviewPlayback::tick);
}

PreviewPlayback::~PreviewPlayback() {
    // The players' threads end here, before the QObject goes: nothing is posted to it afterwards.
    m_webcamPlayer.reset();
    m_player.reset();
}

MainThreadPoster PreviewPlayback::guiPoster() {
    return [this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    };
}

void PreviewPlayback::setCurrentTimeSeconds(double value) {
    if (m_currentTimeSeconds == value) {
        return;
    }
    m_currentTimeSeconds = value;
    emit currentTimeSecondsChanged();
}

void PreviewPlayback::setDurationSeconds(double value) {
    if (m_durationSeconds == value) {
        return;
    }
    m_durationSeconds = value;
    emit durationSecondsChanged();
}

void PreviewPlayback::setIsPlaying(bool value) {
    if (m_isPlaying == value) {
        return;
    }
    m_isPlaying = value;
    emit isPlayingChanged();
}

void PreviewPlayback::setPlaybackReachedEnd(bool value) {
    if (m_playbackReachedEnd == value) {
        return;
    }
    m_playbackReachedEnd = value;
    emit playbackReachedEndChanged();
}

void PreviewPlayback::setUsesMetalPreview(bool value) {
    if (m_usesMetalPreview == value) {
        return;
    }
    m_usesMetalPreview = value;
    emit usesMetalPreviewChanged();
}

double PreviewPlayback::clampTimeToDuration(double seconds, double duration, bool reset) {
    if (reset || !std::isfinite(seconds)) {
        return 0;
    }
    const double t = std::max(seconds, 0.0);
    if (!std::isfinite(duration) || duration <= 0 || t < duration) {
        return t;
    }
    return std::max(duration - std::min(kPlaybackEndTolerance, duration), 0.0);
}

bool PreviewPlayback::isIdentity(const ClipTimelineEdit& edit) const {
    return edit.isIdentity(m_setup.sourceDurationSeconds);
}

PreviewScene PreviewPlayback::currentScene(const PreviewPlaybackSettings& settings) const {
    PreviewScene scene;
    scene.background.style = settings.presentation.backgroundStyle;
    scene.background.customImagePath = settings.presentation.customImagePath;
    scene.background.customItem = settings.presentation.customItem;
    return scene;
}

std::optional<PreviewSceneBuild> PreviewPlayback::makeScene(const PreviewPlaybackSettings& settings) const {
    if (m_setup.buildScene) {
        return m_setup.buildScene(settings);
    }
    if (!m_setup.composer) {
        return std::nullopt;
    }
    try {
        BuiltSessionAsset built = m_setup.composer->buildAsset(settings.timelineEdit, settings.presentation);
        return PreviewSceneBuild{std::move(built.evaluator), currentScene(settings)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PreviewPlayback::rebuildScene() {
    const PreviewPlaybackSettings settings =
        m_setup.settings ? m_setup.settings() : PreviewPlaybackSettings{};
    if (auto build = makeScene(settings)) {
        m_sceneEvaluator = std::move(build->evaluator);
        m_scene = build->scene;
    } else {
        m_sceneEvaluator.reset();
    }
    renderCurrentFrame(m_player->currentTime());
}

void PreviewPlayback::configurePlayback() {
    m_tickTimer.stop();
    const PreviewPlaybackSettings settings =
        m_setup.settings ? m_setup.settings() : PreviewPlaybackSettings{};
    setDurationSeconds(std::max(0.0, settings.timelineEdit.editedDuration()));
    setCurrentTimeSeconds(0);
    setIsPlaying(false);
    setPlaybackReachedEnd(false);

    if (isIdentity(settings.timelineEdit)) {
        m_player->replaceCurrentItem(
            m_setup.composer ? PlayerItem::plain(m_setup.composer->makePreviewPlayerItem()) : nullptr);
        m_lastDisplayPixelBuffer.reset();
        if (m_setup.composer && m_setup.composer->hasFile("webcam.mp4")) {
            m_webcamPlayer->replaceCurrentItem(
                PlayerItem::videoFile(m_setup.composer->sessionDirectory() / "webcam.mp4"));
        } else {
            m_webcamPlayer->replaceCurrentItem(nullptr);
        }
        m_lastWebcamPixelBuffer.reset();
        if (auto build = makeScene(settings)) {
            m_sceneEvaluator = std::move(build->evaluator);
            m_scene = build->scene;
        } else {
            m_sceneEvaluator.reset();
            m_scene = currentScene(settings);
        }
        // A fresh renderer for every identity configuration: the preview surface makes it on its render
        // thread from the scene it is handed.
        m_hasRenderer = m_setup.gpuPreviewAvailable;
        setUsesMetalPreview(m_hasRenderer);
        if (m_hasRenderer) {
            renderCurrentFrame(m_player->currentTime());
        } else {
            rebuildPlaybackAsset(false);
        }
        return;
    }
    leaveGpuPreview();
    rebuildPlaybackAsset(false);
}

void PreviewPlayback::leaveGpuPreview() {
    setUsesMetalPreview(false);
    m_hasRenderer = false;
    m_sceneEvaluator.reset();
    m_lastDisplayPixelBuffer.reset();
    m_lastWebcamPixelBuffer.reset();
    m_webcamPlayer->replaceCurrentItem(nullptr);
}

void PreviewPlayback::rebuildPlaybackAsset(bool restartAtStart) {
    const PreviewPlaybackSettings settings =
        m_setup.settings ? m_setup.settings() : PreviewPlaybackSettings{};
    if (m_usesMetalPreview && isIdentity(settings.timelineEdit)) {
        if (restartAtStart) {
            seek(0);
        }
        rebuildScene();
        return;
    }
    const double remembered = m_player->currentTime();
    const double rateBefore = m_player->rate();

    const double finalDuration = std::max(0.0, m_setup.sourceDurationSeconds);
    const std::optional<ClipTimelineEdit> normalized = settings.timelineEdit.normalized(finalDuration);
    const SessionBuildConfiguration& presentation = settings.presentation;
    const bool cursorDrawn = presentation.cursorConfiguration.isVisible && m_setup.composer &&
                             m_setup.composer->hasFile("cursor.json");
    const bool plainSuffices = title(presentation.backgroundStyle) == "None" &&
                               rawValue(presentation.canvasAspectRatio) == "original" &&
                               !(m_setup.composer && m_setup.composer->hasCompanionMedia()) &&
                               (!normalized || normalized->isIdentity(finalDuration)) && !cursorDrawn;

    std::shared_ptr<const PlayerItem> item;
    bool built = plainSuffices;
    if (!plainSuffices && m_setup.composer) {
        // The composed preview keeps the recording's own shape: the canvas, corners and shadow of the
        // editor's settings apply to the export only.
        SessionBuildConfiguration configuration = presentation;
        configuration.canvasAspectRatio = CanvasAspectRatio::original;
        configuration.screenCornerRadius = 0.012;
        configuration.backgroundShadowDepth = 0;
        configuration.exportQuality.reset();
        configuration.exportFrameRate.reset();
        try {
            item = PlayerItem::composed(m_setup.composer->buildAsset(settings.timelineEdit, configuration));
            built = true;
        } catch (const std::exception& error) {
            emit playbackBuildFailed(QString::fromStdString(error.what()));
        }
    }
    if (!item && m_setup.composer) {
        item = PlayerItem::plain(m_setup.composer->makePreviewPlayerItem());
    }
    if (built) {
        emit playbackBuildSucceeded();
    }
    const double target =
        onGrid(clampTimeToDuration(remembered, item ? item->durationSeconds() : 0.0, restartAtStart));
    m_player->replaceCurrentItem(item);
    QPointer<PreviewPlayback> self(this);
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

void PreviewPlayback::scheduleTick() {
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

void PreviewPlayback::tick() {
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

void PreviewPlayback::tickAt(double seconds) {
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
    if (m_usesMetalPreview) {
        renderCurrentFrame(seconds);
    }
    emit ticked(seconds);
}

void PreviewPlayback::syncWebcamPlayer(double seconds) {
    if (!m_webcamPlayer->currentItem()) {
        return;
    }
    const double drift = std::abs(m_webcamPlayer->currentTime() - seconds);
    if (std::isnan(drift) || drift <= kCameraDriftThreshold) {
        return;
    }
    m_webcamPlayer->seek(onGrid(seconds));
    if (m_isPlaying) {
        m_webcamPlayer->play();
    }
}

void PreviewPlayback::renderCurrentFrame(double seconds) {
    if (!m_usesMetalPreview || !m_sceneEvaluator) {
        return;
    }
    std::optional<FrameState> frame = m_sceneEvaluator->frameState(std::max(seconds, 0.0));
    if (!frame) {
        return;
    }
    const double itemTime = onGrid(frame->sourceTime.value_or(frame->editedTime));
    // The pictures are shared with the player's queue, not copied: decoded buffers are never written
    // once handed out. A time without a ready picture keeps the last one, so the preview never blanks.
    if (auto display = m_player->frameAt(itemTime); display && display->pixels) {
        m_lastDisplayPixelBuffer = display->pixels;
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
        const PreviewPlaybackSettings settings =
            m_setup.settings ? m_setup.settings() : PreviewPlaybackSettings{};
        m_scene = currentScene(settings);
        m_handOff->publish(m_scene, std::move(frame), PreviewFrameInputs{m_lastDisplayPixelBuffer, webcam});
        emit previewFrameReady();
    }
}

void PreviewPlayback::seek(double seconds) {
    const double duration = m_durationSeconds > 0 ? m_durationSeconds : 0.0;
    const double t = seconds > 0 ? seconds : 0.0;
    const double itemDuration = m_player->currentItem() ? m_player->itemDuration() : duration;
    const double target = onGrid(clampTimeToDuration(onGrid(std::min(duration, t)), itemDuration, false));
    const double playhead = std::isfinite(target) ? std::max(target, 0.0) : std::min(t, duration);

    QPointer<PreviewPlayback> self(this);
    m_player->seek(target, [self](bool finished) {
        // A finished seek is a jump in time: one tick shows the new picture.
        if (self && finished) {
            self->tickAt(self->m_player->currentTime());
        }
    });
    if (m_webcamPlayer->currentItem()) {
        m_webcamPlayer->seek(target);
    }
    setCurrentTimeSeconds(playhead);
    setPlaybackReachedEnd(false);
    renderCurrentFrame(target);
}

void PreviewPlayback::pause() {
    m_player->pause();
    m_webcamPlayer->pause();
    setIsPlaying(false);
    m_tickTimer.stop();
    renderCurrentFrame(m_player->currentTime());
}

void PreviewPlayback::play() {
    const double itemDuration = m_player->currentItem() ? m_player->itemDuration() : m_durationSeconds;
    bool restart = m_playbackReachedEnd;
    if (!restart && std::isfinite(m_currentTimeSeconds) && std::isfinite(m_durationSeconds) &&
        m_durationSeconds > 0) {
        const double limit = m_durationSeconds - std::max(kTickInterval, m_setup.frameDurationSeconds);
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
    QPointer<PreviewPlayback> self(this);
    m_player->seek(0, [self](bool finished) {
        // An interrupted restart (another seek came first) does not start playback.
        if (!self || !finished) {
            return;
        }
        if (self->m_webcamPlayer->currentItem()) {
            self->m_webcamPlayer->seek(0);
        }
        self->setCurrentTimeSeconds(0);
        self->setPlaybackReachedEnd(false);
        self->startPlayers();
    });
}

void PreviewPlayback::startPlayers() {
    m_player->play();
    if (m_webcamPlayer->currentItem()) {
        m_webcamPlayer->play();
    }
    setIsPlaying(true);
    setPlaybackReachedEnd(false);
    scheduleTick();
}

void PreviewPlayback::playbackEnded(const std::shared_ptr<const PlayerItem>& item) {
    // Only the main item's end counts (the camera player has no end handler at all), and only while it is
    // still the player's item.
    if (!item || item != m_player->currentItem()) {
        return;
    }
    pause();
    const PreviewPlaybackSettings settings =
        m_setup.settings ? m_setup.settings() : PreviewPlaybackSettings{};
    seek(std::max(m_durationSeconds, settings.timelineEdit.editedDuration()));
    setPlaybackReachedEnd(true);
}

} // namespace qv
