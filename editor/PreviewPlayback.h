#pragma once

#include "export/BuiltSessionAsset.h"
#include "export/SessionAssetComposer.h"
#include "model/ClipTimelineEdit.h"
#include "player/MediaPlayer.h"
#include "player/PreviewFrameHandOff.h"
#include "pulse/AudioOutput.h"
#include "render/PreviewScene.h"
#include "scene/SceneEvaluator.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// What playback reads of the editor model each time it sets up or rebuilds: the edit and the presentation
// (background, padding, custom background, cursor look, camera visibility; the composed preview overrides
// canvas ratio, corner radius and shadow itself).
struct PreviewPlaybackSettings {
    ClipTimelineEdit timelineEdit;
    SessionBuildConfiguration presentation;
};

// The scene of the live GPU preview: its frame-state function and its background.
struct PreviewSceneBuild {
    SceneEvaluator evaluator;
    PreviewScene scene;
};

// Playback and live preview of the editor: the main player of the clip and the camera player that follows
// it, the 1/60 s tick on the GUI thread, seeking, pausing, playing with restart at the end, the end of
// playback, and the frame pull of the GPU preview. The editor model owns one and exposes it to the views;
// its observable fields notify only when their value changes.
//
// Two preview modes: while the edit is the identity edit and a GPU preview can be drawn, the player plays
// the plain recording and every tick pulls the screen and camera pictures for the frame state, which is
// handed to the preview surface (`frameHandOff()`); otherwise the player plays the composer's edited clip,
// drawn by the CPU compositor, and the camera player is emptied when the edit cuts the clip.
//
// GUI thread only. Player events (seek completions, end of playback) arrive as queued calls on it and are
// dropped once the object is gone.
class PreviewPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTimeSeconds READ currentTimeSeconds NOTIFY currentTimeSecondsChanged FINAL)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY durationSecondsChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool playbackReachedEnd READ playbackReachedEnd NOTIFY playbackReachedEndChanged FINAL)
    Q_PROPERTY(bool usesMetalPreview READ usesMetalPreview NOTIFY usesMetalPreviewChanged FINAL)

public:
    static constexpr double kTickInterval = 1.0 / 60;
    static constexpr double kPlaybackEndTolerance = 1.0 / 60;
    static constexpr double kCameraDriftThreshold = 0.05;

    struct Setup {
        std::shared_ptr<const SessionAssetComposer> composer;
        double sourceDurationSeconds = 0;
        double frameDurationSeconds = 1.0 / 30;
        // The model's current edit and presentation.
        std::function<PreviewPlaybackSettings()> settings;
        // The GPU preview's scene for the settings; none when it cannot be built. Without one, the
        // scene is taken from the composer's build of the edit.
        std::function<std::optional<PreviewSceneBuild>(const PreviewPlaybackSettings&)> buildScene;
        // Whether the GPU preview can be drawn (a GL context with the renderer's needs exists).
        bool gpuPreviewAvailable = true;
        // The main player's sound output; without one, the default PulseAudio output, or a silent
        // clock when there is no sound server.
        std::unique_ptr<AudioOutput> audioOutput;
    };

    explicit PreviewPlayback(Setup setup, QObject* parent = nullptr);
    ~PreviewPlayback() override;

    double currentTimeSeconds() const { return m_currentTimeSeconds; }
    double durationSeconds() const { return m_durationSeconds; }
    bool isPlaying() const { return m_isPlaying; }
    bool playbackReachedEnd() const { return m_playbackReachedEnd; }
    bool usesMetalPreview() const { return m_usesMetalPreview; }

    // Writers for the cut editing of the model (it re-times playback after an edit).
    void setCurrentTimeSeconds(double value);
    void setDurationSeconds(double value);
    void setUsesMetalPreview(bool value);

    // Re-creates the tick, resets the playback state, chooses the preview mode and installs the items.
    Q_INVOKABLE void configurePlayback();
    // The composed preview's state without rebuilding: no GPU preview, renderer and scene dropped, last
    // pictures cleared, the camera player emptied (a cut edit leaving the identity edit does this, then
    // rebuilds and seeks).
    void leaveGpuPreview();
    // Re-installs the main player's item for the current settings, keeping position and play state
    // (or starting at 0 when `restartAtStart`).
    Q_INVOKABLE void rebuildPlaybackAsset(bool restartAtStart = false);
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void play();
    // Pulls the pictures for a playback time and hands one GPU preview frame to the preview surface.
    void renderCurrentFrame(double seconds);
    // Re-seeks the camera player to `seconds` when it is more than 0.05 s away (and plays it while playing).
    void syncWebcamPlayer(double seconds);
    // Rebuilds the GPU preview's scene for the current settings (presentation and zoom changes).
    void rebuildScene();

    // The clamp shared by rebuild, seek and play: 0 on reset or a time that is not finite; a time at or
    // past a positive duration parks one tick before the end.
    static double clampTimeToDuration(double seconds, double duration, bool reset);

    MediaPlayer& player() { return *m_player; }
    MediaPlayer& webcamPlayer() { return *m_webcamPlayer; }
    const std::shared_ptr<PreviewFrameHandOff>& frameHandOff() const { return m_handOff; }
    const PixelBufferRef& lastDisplayPixelBuffer() const { return m_lastDisplayPixelBuffer; }
    const PixelBufferRef& lastWebcamPixelBuffer() const { return m_lastWebcamPixelBuffer; }
    const std::optional<SceneEvaluator>& sceneEvaluator() const { return m_sceneEvaluator; }
    // Whether a GPU preview renderer is in use (made for each identity-edit configuration).
    bool hasRenderer() const { return m_hasRenderer; }

    // GUI-thread time spent in ticks, for the benchmark: wall time (including any time the thread was
    // descheduled on a busy machine) and the thread's own CPU time.
    struct TickStatistics {
        uint64_t ticks = 0;
        double totalSeconds = 0;
        double longestSeconds = 0;
        double totalCpuSeconds = 0;
        double longestCpuSeconds = 0;
    };
    const TickStatistics& tickStatistics() const { return m_tickStatistics; }

signals:
    void currentTimeSecondsChanged();
    void durationSecondsChanged();
    void isPlayingChanged();
    void playbackReachedEndChanged();
    void usesMetalPreviewChanged();
    // Every frame pull (the last pixel buffers are written in place, changed or not).
    void framesPulled();
    // A new GPU preview frame waits in the hand-over: the preview surface should draw now.
    void previewFrameReady();
    // The composed clip could not be built; the plain recording plays instead. The model shows the text.
    void playbackBuildFailed(const QString& message);
    // A rebuild succeeded (or needed no composition): the model clears its error line.
    void playbackBuildSucceeded();
    // Each tick, after the fields are written (time reported by the player).
    void ticked(double seconds);

private:
    void setIsPlaying(bool value);
    void setPlaybackReachedEnd(bool value);
    void tick();
    void tickAt(double seconds);
    void scheduleTick();
    void startPlayers();
    void playbackEnded(const std::shared_ptr<const PlayerItem>& item);
    PreviewScene currentScene(const PreviewPlaybackSettings& settings) const;
    std::optional<PreviewSceneBuild> makeScene(const PreviewPlaybackSettings& settings) const;
    bool isIdentity(const ClipTimelineEdit& edit) const;
    MainThreadPoster guiPoster();

    Setup m_setup;
    std::unique_ptr<MediaPlayer> m_player;
    std::unique_ptr<MediaPlayer> m_webcamPlayer;
    std::shared_ptr<PreviewFrameHandOff> m_handOff = std::make_shared<PreviewFrameHandOff>();

    double m_currentTimeSeconds = 0;
    double m_durationSeconds = 0;
    bool m_isPlaying = false;
    bool m_playbackReachedEnd = false;
    bool m_usesMetalPreview = false;
    bool m_hasRenderer = false;
    std::optional<SceneEvaluator> m_sceneEvaluator;
    PreviewScene m_scene;
    PixelBufferRef m_lastDisplayPixelBuffer;
    PixelBufferRef m_lastWebcamPixelBuffer;

    QTimer m_tickTimer;
    int64_t m_nextTickNanoseconds = 0;
    TickStatistics m_tickStatistics;
};

} // namespace qv
