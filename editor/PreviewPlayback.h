#pragma once

#include <QObject>

namespace qv {

class PreviewViewModel;

// The editor's playback part: the playhead and the play state on the edited timeline, and which preview
// picture is shown (the live GPU preview of the unedited recording, or the composed picture of an edited
// clip). The editor model owns one and drives it through the virtual operations below; views read its
// properties.
//
// This base class plays nothing: it keeps the playhead where the model and the views put it, with the
// same clamping rules a media player applies, so that the editing model, its tests and the command-line
// tool work without media output. A media player replaces these operations in a subclass (pulling frames,
// driving the GPU preview, following the end of playback) and writes the same properties through the
// protected setters. GUI thread only.
class PreviewPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTimeSeconds READ currentTimeSeconds NOTIFY currentTimeSecondsChanged FINAL)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY durationSecondsChanged FINAL)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool playbackReachedEnd READ playbackReachedEnd NOTIFY playbackReachedEndChanged FINAL)
    Q_PROPERTY(bool usesMetalPreview READ usesMetalPreview NOTIFY usesMetalPreviewChanged FINAL)

public:
    // One tick of a 60 Hz player: how far before its end a time at or past the end is parked.
    static constexpr double kPlaybackEndTolerance = 1.0 / 60;

    // `livePreviewAvailable`: whether a GPU preview renderer can be made (the base class only reports it;
    // a media player decides by making one).
    explicit PreviewPlayback(bool livePreviewAvailable = false, QObject* parent = nullptr);
    ~PreviewPlayback() override;

    // Called once by the model that owns this part, before any operation.
    void attach(PreviewViewModel* model);
    PreviewViewModel* model() const { return m_model; }

    double currentTimeSeconds() const { return m_currentTimeSeconds; }
    double durationSeconds() const { return m_durationSeconds; }
    bool isPlaying() const { return m_isPlaying; }
    bool playbackReachedEnd() const { return m_playbackReachedEnd; }
    bool usesMetalPreview() const { return m_usesMetalPreview; }

    // --- operations the model calls ---

    // Sets playback up for the model's current edit: playhead at 0, stopped, the duration of the edit;
    // for an unedited clip the live preview (scene built by the model) when a renderer can be made,
    // otherwise the composed picture.
    virtual void configurePlayback();
    // Re-installs what is played for the current settings, keeping position and play state (position 0
    // when `restartAtStart`); with the live preview of an unedited clip only the scene is rebuilt.
    virtual void rebuildPlaybackAsset(bool restartAtStart);
    // The clip became cut: the live preview is given up for the composed picture.
    virtual void leaveLivePreview();
    // The model built a new scene; `backgroundChanged` when its background differs from the last one.
    // The live preview redraws the current frame with it.
    virtual void sceneRebuilt(bool backgroundChanged);
    // Moves the playhead to `seconds` (clamped into the clip; at or past the end parked one tick before
    // it) and clears the at-end state.
    virtual Q_INVOKABLE void seek(double seconds);
    virtual Q_INVOKABLE void play();
    virtual Q_INVOKABLE void pause();
    // Stops playing and lets go of every media file (before the session folder is removed).
    virtual void releaseMedia();

    // The clamp of a time to an item of `duration` seconds: 0 for `reset` or a time that is not finite;
    // negative times are 0; a time at or after a positive duration is parked at max(duration − one tick, 0).
    static double clampTimeToDuration(double time, double duration, bool reset);

signals:
    void currentTimeSecondsChanged();
    void durationSecondsChanged();
    void isPlayingChanged();
    void playbackReachedEndChanged();
    void usesMetalPreviewChanged();

public:
    // The fields as the model and subclasses write them; each notifies only on a change.
    void setCurrentTimeSeconds(double value);
    void setDurationSeconds(double value);

protected:
    void setIsPlaying(bool value);
    void setPlaybackReachedEnd(bool value);
    void setUsesMetalPreview(bool value);
    bool livePreviewAvailable() const { return m_livePreviewAvailable; }

private:
    PreviewViewModel* m_model = nullptr;
    bool m_livePreviewAvailable = false;
    double m_currentTimeSeconds = 0;
    double m_durationSeconds = 0;
    bool m_isPlaying = false;
    bool m_playbackReachedEnd = false;
    bool m_usesMetalPreview = false;
};

} // namespace qv
