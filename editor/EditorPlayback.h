#pragma once

#include "platform/PixelBuffer.h"
#include "player/MediaPlayer.h"
#include "player/SurfaceFrameHandOff.h"
#include "pulse/AudioOutput.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class EditorViewModel;

// How the editor's playback part is made.
struct EditorPlaybackOptions {
    // Whether the GPU preview can be drawn (the preview surface has a GL context with the renderer's
    // needs). Without it every edit plays the composed picture.
    bool gpuSurfaceAvailable = false;
    // The main player's sound output; none: the sound server's default output, or a silent clock when
    // there is no sound server.
    std::unique_ptr<AudioOutput> audioOutput;
};

// The editor's playback part: the main player of the clip and the camera player that follows it, the
// 1/60 s tick on the GUI thread, seeking, pausing, playing with restart at the end, the end of playback,
// and which preview picture is shown. The editor model owns one, drives it through the operations below
// and exposes it to the views; its observable fields notify only when their value changes.
//
// Two preview modes: while the edit is the identity edit and a GPU preview can be drawn, the player plays
// the plain recording and every tick pulls the screen and camera pictures for the model's scene, handed
// with the frame state to the preview surface's render thread (`frameHandOff()`); otherwise the player
// plays the composer's edited clip, drawn by the CPU compositor, and the camera player is emptied when
// the edit cuts the clip. The scene itself (evaluator and background) is the model's: the model builds
// it and tells this part through `sceneRebuilt`.
//
// The operations are virtual so that tests can watch what the model asks for; an override calls the base.
//
// GUI thread only. Player events (seek completions, end of playback) arrive as queued calls on it and are
// dropped once the object is gone.
class EditorPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTimeSeconds READ currentTimeSeconds NOTIFY currentTimeSecondsChanged FINAL)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY durationSecondsChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool playbackReachedEnd READ playbackReachedEnd NOTIFY playbackReachedEndChanged FINAL)
    Q_PROPERTY(bool usesGpuSurface READ usesGpuSurface NOTIFY usesGpuSurfaceChanged FINAL)

public:
    static constexpr double kTickInterval = 1.0 / 60;
    // One tick of a 60 Hz player: how far before its end a time at or past the end is parked.
    static constexpr double kPlaybackEndTolerance = 1.0 / 60;
    static constexpr double kCameraDriftThreshold = 0.05;

    using Options = EditorPlaybackOptions;

    explicit EditorPlayback(Options options = {}, QObject* parent = nullptr);
    ~EditorPlayback() override;

    // Called once by the model that owns this part, before any operation.
    void attach(EditorViewModel* model);
    EditorViewModel* model() const { return m_model; }

    double currentTimeSeconds() const { return m_currentTimeSeconds; }
    double durationSeconds() const { return m_durationSeconds; }
    bool isPlaying() const { return m_isPlaying; }
    bool playbackReachedEnd() const { return m_playbackReachedEnd; }
    bool usesGpuSurface() const { return m_usesGpuSurface; }

    // The fields as the model's cut editing writes them (it re-times playback after an edit).
    void setCurrentTimeSeconds(double value);
    void setDurationSeconds(double value);

    // --- operations the model calls ---

    // Stops the tick and resets the playback state (playhead 0, stopped, the edit's duration). For the
    // identity edit: the plain recording and the camera file, the model's scene built, and the GPU preview
    // when it can be drawn (otherwise the composed picture); for any other edit: the composed picture.
    virtual void configurePlayback();
    // Re-installs the main player's item for the current settings, keeping position and play state (or
    // starting at 0 when `restartAtStart`); in the GPU preview of the identity edit only the scene is
    // rebuilt. A composition that cannot be built shows its failure in the model's error line and the
    // plain recording plays.
    virtual void rebuildPlaybackAsset(bool restartAtStart);
    // The clip became cut: no GPU preview, the model's scene and the last pictures dropped, the camera
    // player emptied (the model then rebuilds and seeks).
    virtual void leaveLivePreview();
    // The model built a new scene; `backgroundChanged` when its background differs from the last one (the
    // renderer compares the background it is handed and rebuilds its texture itself). The GPU preview
    // redraws the current frame with it.
    virtual void sceneRebuilt(bool backgroundChanged);
    // Moves both players to `seconds` (clamped into the clip; at or past the end parked one tick before
    // it) and clears the at-end state.
    Q_INVOKABLE virtual void seek(double seconds);
    Q_INVOKABLE virtual void play();
    Q_INVOKABLE virtual void pause();
    // Stops playing and lets go of every media file and of the GPU preview (before the session folder is
    // removed).
    virtual void releaseMedia();
    // The preview surface could not make its GPU renderer: from now on every edit plays the composed
    // picture, the current one included.
    void dropGpuSurface();

    // Pulls the pictures for a playback time and hands one GPU preview frame to the preview surface.
    void renderCurrentFrame(double seconds);
    // Re-seeks the camera player to `seconds` when it is more than 0.05 s away (and plays it while playing).
    void syncWebcamPlayer(double seconds);

    // The clamp shared by rebuild, seek and play: 0 on reset or a time that is not finite; negative times
    // are 0; a time at or past a positive duration parks at max(duration − one tick, 0).
    static double clampTimeToDuration(double seconds, double duration, bool reset);

    MediaPlayer& player() { return *m_player; }
    MediaPlayer& webcamPlayer() { return *m_webcamPlayer; }
    const std::shared_ptr<SurfaceFrameHandOff>& frameHandOff() const { return m_handOff; }
    const PixelBufferRef& lastDisplayPixelBuffer() const { return m_lastDisplayPixelBuffer; }
    const PixelBufferRef& lastWebcamPixelBuffer() const { return m_lastWebcamPixelBuffer; }
    // The item time of the screen picture last handed to the preview (none before the first), for the
    // benchmark and the tests.
    std::optional<double> shownDisplayItemTime() const { return m_handedDisplayItemTime; }
    // Whether a GPU preview renderer is in use (a fresh one for each identity-edit configuration; the
    // preview surface makes it on its render thread).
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
    void usesGpuSurfaceChanged();
    // Every frame pull (the last pixel buffers are written in place, changed or not).
    void framesPulled();
    // A new GPU preview frame waits in the hand-over: the preview surface should draw now.
    void previewFrameReady();
    // Each tick, after the fields are written (time reported by the player).
    void ticked(double seconds);

protected:
    void setIsPlaying(bool value);
    void setPlaybackReachedEnd(bool value);
    void setUsesGpuSurface(bool value);

private:
    void tick();
    void tickAt(double seconds);
    void scheduleTick();
    void startPlayers();
    void playbackEnded(const std::shared_ptr<const PlayerItem>& item);
    bool isIdentityEdit() const;
    MainThreadPoster guiPoster();
    // Moves the camera player; once its picture for the new time is decoded the paused preview is drawn
    // again with it (unless a later camera seek came first).
    void seekWebcam(double seconds);

    EditorViewModel* m_model = nullptr;
    bool m_gpuSurfaceAvailable = false;
    std::unique_ptr<MediaPlayer> m_player;
    std::unique_ptr<MediaPlayer> m_webcamPlayer;
    std::shared_ptr<SurfaceFrameHandOff> m_handOff = std::make_shared<SurfaceFrameHandOff>();

    double m_currentTimeSeconds = 0;
    double m_durationSeconds = 0;
    bool m_isPlaying = false;
    bool m_playbackReachedEnd = false;
    bool m_usesGpuSurface = false;
    bool m_hasRenderer = false;
    PixelBufferRef m_lastDisplayPixelBuffer;
    PixelBufferRef m_lastWebcamPixelBuffer;
    std::optional<double> m_lastDisplayItemTime;
    std::optional<double> m_handedDisplayItemTime;
    // The camera's first picture after the opening is not decoded yet: the screen waits for it, so the
    // first picture of the editor has the camera in it.
    bool m_awaitingFirstWebcamPicture = false;
    // The error line this part wrote for a failed build; a later successful build clears only that text.
    std::optional<QString> m_buildFailure;

    // Counts the main player's seeks asked for here, so a completion can tell whether a later one came.
    uint64_t m_seekSerial = 0;
    // The same for the camera player.
    uint64_t m_webcamSeekSerial = 0;

    QTimer m_tickTimer;
    int64_t m_nextTickNanoseconds = 0;
    TickStatistics m_tickStatistics;
};

} // namespace qv
