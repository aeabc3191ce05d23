// Cut editing with undo and redo, and zoom region editing.

#include "editor/PreviewViewModel.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double kZoomReach = 1.0;         // seconds on each side of a new region's time
constexpr double kMinimumZoomLength = 0.2; // seconds, new and resized regions
constexpr double kMinimumZoomMove = 0.001; // seconds

bool finite(double value) {
    return std::isfinite(value);
}

} // namespace

// --- common steps ---

void PreviewViewModel::pushUndo() {
    auto undo = m_timeline->undoStack();
    undo.push_back(timelineEdit());
    m_timeline->setUndoStack(std::move(undo));
    m_timeline->setRedoStack({});
}

void PreviewViewModel::persistTimelineEdit() {
    m_metadata.persistTimelineEdit(timelineEdit(), m_values.sourceDurationSeconds);
}

void PreviewViewModel::commitEdit(const ClipTimelineEdit& edit, const QString& status, double time) {
    m_timeline->setTimelineEdit(edit);
    setErrorMessage(std::nullopt);
    setStatusMessage(status);
    persistTimelineEdit();
    refreshAfterTimelineEdit(time);
}

void PreviewViewModel::refreshAfterTimelineEdit(double time) {
    const ClipTimelineEdit& edit = timelineEdit();
    const double duration = edit.editedDuration();
    const double t = std::min(duration, time > 0 ? time : 0.0);
    m_playback->setCurrentTimeSeconds(t);
    m_playback->setDurationSeconds(duration > 0 ? duration : 0.0);
    if (edit.isIdentity(m_values.sourceDurationSeconds)) {
        m_playback->configurePlayback();
        m_playback->seek(t);
    } else {
        m_playback->leaveLivePreview();
        m_playback->rebuildPlaybackAsset(false);
        m_playback->seek(t);
    }
    m_timeline->setSelectedTimelineSegmentIndex(edit.segmentIndex(t));
}

// --- cuts ---

bool PreviewViewModel::splitAtPlayhead() {
    const double p = snappedPlayhead();
    const auto edit =
        timelineEdit().splittingRange(p, m_values.sourceDurationSeconds, m_values.frameDurationSeconds);
    if (!edit) {
        setErrorMessage(QStringLiteral("The playhead must be inside a segment to add a split."));
        return false;
    }
    pushUndo();
    commitEdit(*edit, QStringLiteral("Split added."), p);
    m_timeline->setSelectedTimelineSegmentIndex(timelineEdit().segmentIndex(p));
    return true;
}

bool PreviewViewModel::deleteSelectedSegment(int segmentIndex) {
    std::optional<double> start;
    for (const ClipTimelineSegment& segment : timelineEdit().segments()) {
        if (segment.index == segmentIndex) {
            start = segment.editedStartSeconds;
        }
    }
    const auto edit = start ? timelineEdit().removingSegment(segmentIndex, m_values.sourceDurationSeconds,
                                                             m_values.frameDurationSeconds)
                            : std::nullopt;
    if (!edit) {
        setErrorMessage(QStringLiteral("The selected segment can't be removed."));
        return false;
    }
    const double time = std::min(edit->editedDuration(), *start);
    pushUndo();
    commitEdit(*edit, QStringLiteral("Segment removed."), time);
    m_timeline->setSelectedTimelineSegmentIndex(timelineEdit().segmentIndex(time));
    return true;
}

bool PreviewViewModel::setSegmentPlaybackRate(int segmentIndex, double rate) {
    if (!finite(rate)) {
        return false;
    }
    const auto edit = timelineEdit().settingPlaybackRate(rate, segmentIndex, m_values.sourceDurationSeconds);
    if (!edit || *edit == timelineEdit()) {
        return false;
    }
    pushUndo();
    commitEdit(*edit, QStringLiteral("Segment speed changed."),
               std::min(edit->editedDuration(), currentTimeSeconds()));
    return true;
}

bool PreviewViewModel::selectSegment(int position) {
    const auto segments = timelineEdit().segments();
    if (position < 0 || position >= static_cast<int>(segments.size())) {
        return false;
    }
    m_playback->seek(segments[static_cast<std::size_t>(position)].editedStartSeconds);
    m_timeline->setSelectedTimelineSegmentIndex(segments[static_cast<std::size_t>(position)].index);
    return true;
}

bool PreviewViewModel::selectNextSegment() {
    const auto position = selectedSegmentPosition();
    if (!position || *position >= static_cast<int>(timelineEdit().keptRanges.size()) - 1) {
        return false;
    }
    return selectSegment(*position + 1);
}

bool PreviewViewModel::undoTimelineEdit() {
    auto undo = m_timeline->undoStack();
    if (undo.empty()) {
        return false;
    }
    const ClipTimelineEdit restored = undo.back();
    undo.pop_back();
    m_timeline->setUndoStack(std::move(undo));
    auto redo = m_timeline->redoStack();
    redo.push_back(timelineEdit());
    m_timeline->setRedoStack(std::move(redo));
    commitEdit(restored, QStringLiteral("Restored previous cut."),
               std::min(restored.editedDuration(), currentTimeSeconds()));
    return true;
}

bool PreviewViewModel::redoTimelineEdit() {
    auto redo = m_timeline->redoStack();
    if (redo.empty()) {
        return false;
    }
    const ClipTimelineEdit restored = redo.back();
    redo.pop_back();
    m_timeline->setRedoStack(std::move(redo));
    auto undo = m_timeline->undoStack();
    undo.push_back(timelineEdit());
    m_timeline->setUndoStack(std::move(undo));
    commitEdit(restored, QStringLiteral("Reapplied cut."),
               std::min(restored.editedDuration(), currentTimeSeconds()));
    return true;
}

bool PreviewViewModel::revertAllEdits() {
    const ClipTimelineEdit& current = timelineEdit();
    if (current.keptRanges.size() == 1 && current.isIdentity(m_values.sourceDurationSeconds)) {
        return false;
    }
    const double d = std::max(m_values.sourceDurationSeconds, 0.0);
    if (d <= 1e-6) {
        return false;
    }
    ClipTimelineEdit edit;
    edit.keptRanges = {ClipEditRange{0, d, 1.0}};
    edit.motionBlur = MotionBlurConfig{1.0, 16};
    edit.zoomRangesAuthored = false;
    pushUndo();
    commitEdit(edit, QStringLiteral("Removed all cuts."),
               std::min(edit.editedDuration(), currentTimeSeconds()));
    return true;
}

// --- zoom regions ---

std::optional<double> PreviewViewModel::mappedSourceTime(double editedTime) const {
    if (!finite(editedTime)) {
        return std::nullopt;
    }
    return timelineEdit().sourceTime(editedTime).value_or(editedTime);
}

void PreviewViewModel::rebuildSceneAfterZoomEdit(ClipTimelineEdit edit) {
    edit.zoomRangesAuthored = true;
    m_timeline->setTimelineEdit(edit);
    persistTimelineEdit();
    const bool backgroundChanged = buildScene();
    if (m_playback->usesMetalPreview()) {
        m_playback->sceneRebuilt(backgroundChanged);
    }
}

std::optional<ZoomRange> PreviewViewModel::zoomRegion(double sourceTime) const {
    for (const ZoomRange& range : timelineEdit().zoomRanges) {
        if (range.startTime <= sourceTime && sourceTime <= range.endTime) {
            return range;
        }
    }
    return std::nullopt;
}

bool PreviewViewModel::addZoom(double editedTime) {
    const auto s = mappedSourceTime(editedTime);
    if (!s || !(m_values.sourceDurationSeconds > 0)) {
        return false;
    }
    if (const auto existing = zoomRegion(*s)) {
        return deleteZoomRegion(existing->id);
    }
    return makeZoomRegion(*s);
}

bool PreviewViewModel::makeZoomRegion(double s) {
    if (!finite(s)) {
        return false;
    }
    double e = std::min(s + kZoomReach, m_values.sourceDurationSeconds);
    double b = std::max(s - kZoomReach, 0.0);
    auto sorted = timelineEdit().zoomRanges;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZoomRange& l, const ZoomRange& r) { return l.startTime < r.startTime; });
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (it->endTime <= s) {
            b = std::max(b, it->endTime);
            break;
        }
    }
    for (const ZoomRange& range : sorted) {
        if (range.startTime >= s) {
            e = std::min(e, range.startTime);
            break;
        }
    }
    if (e - b < kMinimumZoomLength) {
        return false;
    }
    ZoomRange range;
    range.id = Uuid::random();
    range.startTime = b;
    range.endTime = e;
    range.zoomLevel = 2.0;
    range.mode = ZoomMode::automatic;
    range.manualTarget = {0.5, 0.5};
    range.isAuto = false;
    pushUndo();
    ClipTimelineEdit edit = timelineEdit();
    edit.zoomRanges.push_back(range);
    std::stable_sort(edit.zoomRanges.begin(), edit.zoomRanges.end(),
                     [](const ZoomRange& l, const ZoomRange& r) { return l.startTime < r.startTime; });
    m_timeline->setSelectedZoomRegionID(range.id);
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

namespace {

ZoomRange* findRange(ClipTimelineEdit& edit, const Uuid& id) {
    for (ZoomRange& range : edit.zoomRanges) {
        if (range.id == id) {
            return &range;
        }
    }
    return nullptr;
}

} // namespace

bool PreviewViewModel::deleteZoomRegion(const Uuid& id) {
    ClipTimelineEdit edit = timelineEdit();
    if (findRange(edit, id) == nullptr) {
        return false;
    }
    pushUndo();
    std::erase_if(edit.zoomRanges, [&](const ZoomRange& range) { return range.id == id; });
    if (m_timeline->selectedZoomRegionID() == id) {
        m_timeline->setSelectedZoomRegionID(std::nullopt);
    }
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

bool PreviewViewModel::removeAllZoomRegions() {
    if (timelineEdit().zoomRanges.empty()) {
        return false;
    }
    pushUndo();
    ClipTimelineEdit edit = timelineEdit();
    edit.zoomRanges.clear();
    m_timeline->setSelectedZoomRegionID(std::nullopt);
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

bool PreviewViewModel::setZoomLevel(double level, const Uuid& id) {
    ClipTimelineEdit edit = timelineEdit();
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || !finite(level)) {
        return false;
    }
    pushUndo();
    range->zoomLevel = level;
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

bool PreviewViewModel::setZoomRegionMode(ZoomMode mode, const Uuid& id) {
    ClipTimelineEdit edit = timelineEdit();
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || range->mode == mode) {
        return false;
    }
    pushUndo();
    range->mode = mode;
    if (mode == ZoomMode::manual) {
        range->manualTarget = {std::clamp(range->manualTarget.x, 0.0, 1.0),
                               std::clamp(range->manualTarget.y, 0.0, 1.0)};
    }
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

PreviewViewModel::ZoomDragStep PreviewViewModel::setZoomTarget(Point target, const Uuid& id, bool askUndo) {
    ClipTimelineEdit edit = timelineEdit();
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || !finite(target.x) || !finite(target.y)) {
        return {};
    }
    if (askUndo) {
        pushUndo();
    }
    range->manualTarget = {std::clamp(target.x, 0.0, 1.0), std::clamp(target.y, 0.0, 1.0)};
    rebuildSceneAfterZoomEdit(std::move(edit));
    return {true, askUndo};
}

PreviewViewModel::ZoomDragStep PreviewViewModel::moveZoomRegion(const Uuid& id, bool askUndo, double d) {
    ClipTimelineEdit edit = timelineEdit();
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || !finite(d)) {
        return {};
    }
    const double b0 = range->startTime;
    const double e0 = range->endTime;
    const auto a = edit.editedTime(b0);
    if (!a) {
        return {};
    }
    const auto s = edit.sourceTime(std::max(*a + d, 0.0));
    if (!s) {
        return {};
    }
    double delta = std::min(*s - b0, m_values.sourceDurationSeconds - e0);
    delta = std::max(delta, -b0);
    auto others = edit.zoomRanges;
    std::erase_if(others, [&](const ZoomRange& other) { return other.id == id; });
    std::stable_sort(others.begin(), others.end(),
                     [](const ZoomRange& l, const ZoomRange& r) { return l.startTime < r.startTime; });
    const ZoomRange* left = nullptr;
    const ZoomRange* right = nullptr;
    for (const ZoomRange& other : others) {
        if (other.endTime <= b0) {
            left = &other;
        }
        if (right == nullptr && other.startTime >= e0) {
            right = &other;
        }
    }
    if (left != nullptr) {
        delta = std::max(delta, left->endTime - b0);
    }
    if (right != nullptr) {
        delta = std::min(delta, right->startTime - e0);
    }
    if (std::fabs(delta) <= kMinimumZoomMove) {
        // Blocked (or too small): no change and no undo step, and the caller learns that none was
        // recorded, so the drag's next step asks for it again.
        return {};
    }
    if (askUndo) {
        pushUndo();
    }
    range->startTime += delta;
    range->endTime += delta;
    rebuildSceneAfterZoomEdit(std::move(edit));
    return {true, askUndo};
}

PreviewViewModel::ZoomDragStep PreviewViewModel::resizeZoomRegion(const Uuid& id, std::optional<double> start,
                                                                  std::optional<double> end, bool askUndo) {
    ClipTimelineEdit edit = timelineEdit();
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || (start && !finite(*start)) || (end && !finite(*end))) {
        return {};
    }
    double l = 0;
    double r = m_values.sourceDurationSeconds;
    auto others = edit.zoomRanges;
    std::erase_if(others, [&](const ZoomRange& other) { return other.id == id; });
    std::stable_sort(others.begin(), others.end(),
                     [](const ZoomRange& a, const ZoomRange& b) { return a.startTime < b.startTime; });
    bool rightFound = false;
    for (const ZoomRange& other : others) {
        if (other.endTime <= range->startTime) {
            l = other.endTime;
        }
        if (!rightFound && other.startTime >= range->endTime) {
            r = other.startTime;
            rightFound = true;
        }
    }
    const ZoomRange before = *range;
    if (start) {
        const double s = *mappedSourceTime(*start);
        range->startTime = std::max(l, std::min(range->endTime - kMinimumZoomLength, s));
    }
    if (end) {
        const double e = *mappedSourceTime(*end);
        range->endTime = std::max(range->startTime + kMinimumZoomLength, std::min(r, e));
    }
    if (askUndo) {
        pushUndo();
    }
    const bool changed = !(before == *range);
    rebuildSceneAfterZoomEdit(std::move(edit));
    return {changed, askUndo};
}

bool PreviewViewModel::regenerateAutoZoomRegions() {
    auto detected = m_composer.detectAutoZoomRanges();
    pushUndo();
    ClipTimelineEdit edit = timelineEdit();
    edit.zoomRanges = std::move(detected);
    m_timeline->setSelectedZoomRegionID(std::nullopt);
    rebuildSceneAfterZoomEdit(std::move(edit));
    return true;
}

std::optional<ZoomRange> PreviewViewModel::manualZoomRegionAtPlayhead() const {
    const auto s = mappedSourceTime(currentTimeSeconds());
    if (s) {
        if (const auto range = zoomRegion(*s); range && range->mode == ZoomMode::manual) {
            return range;
        }
    }
    if (const auto selected = m_timeline->selectedZoomRegionID()) {
        for (const ZoomRange& range : timelineEdit().zoomRanges) {
            if (range.id == *selected && range.mode == ZoomMode::manual) {
                return range;
            }
        }
    }
    return std::nullopt;
}

Rect PreviewViewModel::screenContentRect() const {
    const double w = m_values.displayVideoSize.width;
    const double h = m_values.displayVideoSize.height;
    if (!(w > 0) || !(h > 0)) {
        return Rect(0, 0, 1, 1);
    }
    const double padding = m_presentation->backgroundPadding();
    const double p = m_presentation->backgroundStyle() == BackgroundStyle::none || !(padding > 0)
                         ? 0.0
                         : std::min(padding, 0.2);
    const Rect inset(p * w, p * h, w - 2 * p * w, h - 2 * p * h);
    const Rect fitted = SceneEvaluator::aspectFitRect(Size{w, h}, inset);
    return Rect(fitted.minX() / w, fitted.minY() / h, fitted.width() / w, fitted.height() / h);
}

} // namespace qv
