#include "editor/PreviewPlayback.h"

#include "editor/PreviewViewModel.h"

#include <algorithm>
#include <cmath>

namespace qv {

PreviewPlayback::PreviewPlayback(bool livePreviewAvailable, QObject* parent)
    : QObject(parent)
    , m_livePreviewAvailable(livePreviewAvailable) {}

PreviewPlayback::~PreviewPlayback() = default;

void PreviewPlayback::attach(PreviewViewModel* model) {
    m_model = model;
}

double PreviewPlayback::clampTimeToDuration(double time, double duration, bool reset) {
    if (reset || !std::isfinite(time)) {
        return 0;
    }
    const double t = std::max(time, 0.0);
    if (!std::isfinite(duration) || !(duration > 0) || t < duration) {
        return t;
    }
    return std::max(duration - std::min(kPlaybackEndTolerance, duration), 0.0);
}

void PreviewPlayback::configurePlayback() {
    const ClipTimelineEdit& edit = m_model->timelineEdit();
    const double duration = edit.editedDuration();
    setDurationSeconds(duration > 0 ? duration : 0.0);
    setCurrentTimeSeconds(0);
    setIsPlaying(false);
    setPlaybackReachedEnd(false);
    if (edit.isIdentity(m_model->sourceDurationSeconds())) {
        const bool backgroundChanged = m_model->buildScene();
        setUsesMetalPreview(m_livePreviewAvailable);
        if (m_usesMetalPreview) {
            sceneRebuilt(backgroundChanged);
        } else {
            rebuildPlaybackAsset(false);
        }
    } else {
        leaveLivePreview();
        rebuildPlaybackAsset(false);
    }
}

void PreviewPlayback::rebuildPlaybackAsset(bool restartAtStart) {
    if (m_usesMetalPreview && m_model->timelineEdit().isIdentity(m_model->sourceDurationSeconds())) {
        if (restartAtStart) {
            seek(0);
        }
        m_model->rebuildScene();
        return;
    }
    // Nothing is played here: the playhead only stays inside the (possibly changed) clip.
    const double duration = m_model->timelineEdit().editedDuration();
    setCurrentTimeSeconds(clampTimeToDuration(m_currentTimeSeconds, duration, restartAtStart));
}

void PreviewPlayback::leaveLivePreview() {
    setUsesMetalPreview(false);
    m_model->clearScene();
}

void PreviewPlayback::sceneRebuilt(bool) {}

void PreviewPlayback::seek(double seconds) {
    const double duration = m_durationSeconds > 0 ? m_durationSeconds : 0.0;
    const double t = seconds > 0 ? seconds : 0.0;
    const double target = clampTimeToDuration(std::min(duration, t), duration, false);
    setCurrentTimeSeconds(std::isfinite(target) ? (target > 0 ? target : 0.0) : std::min(t, duration));
    setPlaybackReachedEnd(false);
}

void PreviewPlayback::play() {
    setIsPlaying(true);
    setPlaybackReachedEnd(false);
}

void PreviewPlayback::pause() {
    setIsPlaying(false);
}

void PreviewPlayback::releaseMedia() {
    pause();
    setUsesMetalPreview(false);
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

} // namespace qv
