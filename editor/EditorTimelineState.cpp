#include "editor/EditorTimelineState.h"

#include "editor/EditorPlayback.h"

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

ZoomRange* findRange(ClipTimelineEdit& edit, const Uuid& id) {
    for (ZoomRange& range : edit.zoomRanges) {
        if (range.id == id) {
            return &range;
        }
    }
    return nullptr;
}

} // namespace

EditorTimelineState::EditorTimelineState(ClipTimelineEdit edit, std::optional<int> selectedSegment,
                                         Context context, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_edit(std::move(edit))
    , m_selectedSegment(selectedSegment) {}

// --- stored state ---

void EditorTimelineState::setTimelineEdit(const ClipTimelineEdit& edit) {
    if (m_edit == edit) {
        return;
    }
    m_edit = edit;
    emit timelineEditChanged();
}

void EditorTimelineState::setUndoStack(std::vector<ClipTimelineEdit> stack) {
    if (m_undo == stack) {
        return;
    }
    m_undo = std::move(stack);
    emit undoStackChanged();
}

void EditorTimelineState::setRedoStack(std::vector<ClipTimelineEdit> stack) {
    if (m_redo == stack) {
        return;
    }
    m_redo = std::move(stack);
    emit redoStackChanged();
}

void EditorTimelineState::setSelectedTimelineSegmentIndex(std::optional<int> index) {
    if (m_selectedSegment == index) {
        return;
    }
    m_selectedSegment = index;
    emit selectedTimelineSegmentIndexChanged();
}

void EditorTimelineState::setSelectedZoomRegionID(std::optional<Uuid> id) {
    if (m_selectedZoom == id) {
        return;
    }
    m_selectedZoom = id;
    emit selectedZoomRegionIDChanged();
}

QString EditorTimelineState::selectedZoomRegionIDText() const {
    return m_selectedZoom ? QString::fromStdString(m_selectedZoom->toString()) : QString();
}

void EditorTimelineState::setZoomReplacementQuestion(const QString& question) {
    if (m_zoomReplacementQuestion == question) {
        return;
    }
    m_zoomReplacementQuestion = question;
    emit zoomReplacementQuestionChanged();
}

// --- derived values ---

double EditorTimelineState::playhead() const {
    return m_context.playback ? m_context.playback->currentTimeSeconds() : 0.0;
}

std::optional<ClipTimelineSegment> EditorTimelineState::selectedTimelineSegment() const {
    if (!m_selectedSegment) {
        return std::nullopt;
    }
    for (const ClipTimelineSegment& segment : m_edit.segments()) {
        if (segment.index == *m_selectedSegment) {
            return segment;
        }
    }
    return std::nullopt;
}

std::optional<int> EditorTimelineState::selectedSegmentPosition() const {
    if (!m_selectedSegment) {
        return std::nullopt;
    }
    const auto segments = m_edit.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].index == *m_selectedSegment) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

double EditorTimelineState::snappedPlayhead() const {
    const double step = std::max(1.0 / 30, m_context.frameDurationSeconds);
    const double snapped = std::round(playhead() / step) * step; // std::round: halves away from 0
    return snapped > 0 ? snapped : 0.0;
}

bool EditorTimelineState::canSplitAtPlayhead() const {
    return m_edit
        .splittingRange(snappedPlayhead(), m_context.sourceDurationSeconds, m_context.frameDurationSeconds)
        .has_value();
}

bool EditorTimelineState::canDeleteSelectedSegment() const {
    return m_selectedSegment && m_edit
                                    .removingSegment(*m_selectedSegment, m_context.sourceDurationSeconds,
                                                     m_context.frameDurationSeconds)
                                    .has_value();
}

bool EditorTimelineState::hasSegmentAfterSelection() const {
    const auto position = selectedSegmentPosition();
    return position && *position < static_cast<int>(m_edit.keptRanges.size()) - 1;
}

// --- common steps ---

void EditorTimelineState::pushUndo() {
    auto undo = m_undo;
    undo.push_back(m_edit);
    setUndoStack(std::move(undo));
    setRedoStack({});
}

void EditorTimelineState::commitCut(const ClipTimelineEdit& edit, const QString& status, double time) {
    setTimelineEdit(edit);
    const double duration = m_edit.editedDuration();
    const double t = std::min(duration, time > 0 ? time : 0.0);
    emit cutEdited(status, t);
    setSelectedTimelineSegmentIndex(m_edit.segmentIndex(t));
}

void EditorTimelineState::commitZoom(ClipTimelineEdit edit) {
    edit.zoomRangesAuthored = true;
    setTimelineEdit(edit);
    emit zoomEdited();
}

// --- cuts ---

bool EditorTimelineState::splitAtPlayhead() {
    const double p = snappedPlayhead();
    const auto edit =
        m_edit.splittingRange(p, m_context.sourceDurationSeconds, m_context.frameDurationSeconds);
    if (!edit) {
        emit editRefused(QStringLiteral("The playhead must be inside a segment to add a split."));
        return false;
    }
    pushUndo();
    commitCut(*edit, QStringLiteral("Split added."), p);
    setSelectedTimelineSegmentIndex(m_edit.segmentIndex(p));
    return true;
}

bool EditorTimelineState::deleteSelectedSegment(int segmentIndex) {
    std::optional<double> start;
    for (const ClipTimelineSegment& segment : m_edit.segments()) {
        if (segment.index == segmentIndex) {
            start = segment.editedStartSeconds;
        }
    }
    const auto edit = start ? m_edit.removingSegment(segmentIndex, m_context.sourceDurationSeconds,
                                                     m_context.frameDurationSeconds)
                            : std::nullopt;
    if (!edit) {
        emit editRefused(QStringLiteral("The selected segment can't be removed."));
        return false;
    }
    const double time = std::min(edit->editedDuration(), *start);
    pushUndo();
    commitCut(*edit, QStringLiteral("Segment removed."), time);
    setSelectedTimelineSegmentIndex(m_edit.segmentIndex(time));
    return true;
}

bool EditorTimelineState::setSegmentPlaybackRate(int segmentIndex, double rate) {
    if (!finite(rate)) {
        return false;
    }
    const auto edit = m_edit.settingPlaybackRate(rate, segmentIndex, m_context.sourceDurationSeconds);
    if (!edit || *edit == m_edit) {
        return false;
    }
    pushUndo();
    commitCut(*edit, QStringLiteral("Segment speed changed."), std::min(edit->editedDuration(), playhead()));
    return true;
}

bool EditorTimelineState::selectSegment(int position) {
    const auto segments = m_edit.segments();
    if (position < 0 || position >= static_cast<int>(segments.size()) || !m_context.playback) {
        return false;
    }
    const ClipTimelineSegment& segment = segments[static_cast<std::size_t>(position)];
    m_context.playback->seek(segment.editedStartSeconds);
    setSelectedTimelineSegmentIndex(segment.index);
    return true;
}

bool EditorTimelineState::selectNextSegment() {
    const auto position = selectedSegmentPosition();
    if (!position || *position >= static_cast<int>(m_edit.keptRanges.size()) - 1) {
        return false;
    }
    return selectSegment(*position + 1);
}

bool EditorTimelineState::undo() {
    return restore(true, QStringLiteral("Restored previous cut."));
}

bool EditorTimelineState::redo() {
    return restore(false, QStringLiteral("Reapplied cut."));
}

bool EditorTimelineState::restore(bool fromUndo, const QString& status) {
    auto from = fromUndo ? m_undo : m_redo;
    if (from.empty()) {
        return false;
    }
    const ClipTimelineEdit restored = from.back();
    from.pop_back();
    auto to = fromUndo ? m_redo : m_undo;
    to.push_back(m_edit);
    // The stack taken from changes first, then the one the current edit goes onto.
    if (fromUndo) {
        setUndoStack(std::move(from));
        setRedoStack(std::move(to));
    } else {
        setRedoStack(std::move(from));
        setUndoStack(std::move(to));
    }
    commitCut(restored, status, std::min(restored.editedDuration(), playhead()));
    return true;
}

bool EditorTimelineState::revertAllEdits() {
    const double source = m_context.sourceDurationSeconds;
    if (m_edit.keptRanges.size() == 1 && m_edit.isIdentity(source)) {
        return false;
    }
    const double d = std::max(source, 0.0);
    if (d <= 1e-6) {
        return false;
    }
    ClipTimelineEdit edit;
    edit.keptRanges = {ClipEditRange{0, d, 1.0}};
    edit.motionBlur = MotionBlurConfig{1.0, 16};
    edit.zoomRangesAuthored = false;
    pushUndo();
    commitCut(edit, QStringLiteral("Removed all cuts."), std::min(edit.editedDuration(), playhead()));
    return true;
}

// --- zoom regions ---

std::optional<double> EditorTimelineState::mappedSourceTime(double editedTime) const {
    if (!finite(editedTime)) {
        return std::nullopt;
    }
    return m_edit.sourceTime(editedTime).value_or(editedTime);
}

std::optional<ZoomRange> EditorTimelineState::zoomRegion(double sourceTime) const {
    for (const ZoomRange& range : m_edit.zoomRanges) {
        if (range.startTime <= sourceTime && sourceTime <= range.endTime) {
            return range;
        }
    }
    return std::nullopt;
}

bool EditorTimelineState::addZoom(double editedTime) {
    const auto s = mappedSourceTime(editedTime);
    if (!s || !(m_context.sourceDurationSeconds > 0)) {
        return false;
    }
    if (const auto existing = zoomRegion(*s)) {
        return deleteZoomRegion(existing->id);
    }
    return makeZoomRegion(*s);
}

bool EditorTimelineState::makeZoomRegion(double s) {
    if (!finite(s)) {
        return false;
    }
    double e = std::min(s + kZoomReach, m_context.sourceDurationSeconds);
    double b = std::max(s - kZoomReach, 0.0);
    auto sorted = m_edit.zoomRanges;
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
    ClipTimelineEdit edit = m_edit;
    edit.zoomRanges.push_back(range);
    std::stable_sort(edit.zoomRanges.begin(), edit.zoomRanges.end(),
                     [](const ZoomRange& l, const ZoomRange& r) { return l.startTime < r.startTime; });
    setSelectedZoomRegionID(range.id);
    commitZoom(std::move(edit));
    return true;
}

bool EditorTimelineState::deleteZoomRegion(const Uuid& id) {
    ClipTimelineEdit edit = m_edit;
    if (findRange(edit, id) == nullptr) {
        return false;
    }
    pushUndo();
    std::erase_if(edit.zoomRanges, [&](const ZoomRange& range) { return range.id == id; });
    if (m_selectedZoom == id) {
        setSelectedZoomRegionID(std::nullopt);
    }
    commitZoom(std::move(edit));
    return true;
}

bool EditorTimelineState::removeAllZoomRegions() {
    if (m_edit.zoomRanges.empty()) {
        return false;
    }
    pushUndo();
    ClipTimelineEdit edit = m_edit;
    edit.zoomRanges.clear();
    setSelectedZoomRegionID(std::nullopt);
    commitZoom(std::move(edit));
    return true;
}

bool EditorTimelineState::setZoomLevel(double level, const Uuid& id) {
    ClipTimelineEdit edit = m_edit;
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || !finite(level)) {
        return false;
    }
    pushUndo();
    range->zoomLevel = level;
    commitZoom(std::move(edit));
    return true;
}

bool EditorTimelineState::setZoomRegionMode(ZoomMode mode, const Uuid& id) {
    ClipTimelineEdit edit = m_edit;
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
    commitZoom(std::move(edit));
    return true;
}

EditorTimelineState::ZoomDragStep EditorTimelineState::setZoomTarget(Point target, const Uuid& id,
                                                                     bool askUndo) {
    ClipTimelineEdit edit = m_edit;
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || !finite(target.x) || !finite(target.y)) {
        return {};
    }
    if (askUndo) {
        pushUndo();
    }
    range->manualTarget = {std::clamp(target.x, 0.0, 1.0), std::clamp(target.y, 0.0, 1.0)};
    commitZoom(std::move(edit));
    return {true, askUndo};
}

EditorTimelineState::ZoomDragStep EditorTimelineState::moveZoomRegion(const Uuid& id, bool askUndo,
                                                                      double d) {
    ClipTimelineEdit edit = m_edit;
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
    double delta = std::min(*s - b0, m_context.sourceDurationSeconds - e0);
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
    commitZoom(std::move(edit));
    return {true, askUndo};
}

EditorTimelineState::ZoomDragStep EditorTimelineState::resizeZoomRegion(const Uuid& id,
                                                                        std::optional<double> start,
                                                                        std::optional<double> end,
                                                                        bool askUndo) {
    ClipTimelineEdit edit = m_edit;
    ZoomRange* range = findRange(edit, id);
    if (range == nullptr || (start && !finite(*start)) || (end && !finite(*end))) {
        return {};
    }
    double l = 0;
    double r = m_context.sourceDurationSeconds;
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
    commitZoom(std::move(edit));
    return {changed, askUndo};
}

bool EditorTimelineState::regenerateAutoZoomRegions() {
    auto detected = m_context.detectZoomRegions ? m_context.detectZoomRegions() : std::vector<ZoomRange>();
    pushUndo();
    ClipTimelineEdit edit = m_edit;
    edit.zoomRanges = std::move(detected);
    setSelectedZoomRegionID(std::nullopt);
    commitZoom(std::move(edit));
    return true;
}

std::optional<ZoomRange> EditorTimelineState::manualZoomRegionAtPlayhead() const {
    const auto s = mappedSourceTime(playhead());
    if (s) {
        if (const auto range = zoomRegion(*s); range && range->mode == ZoomMode::manual) {
            return range;
        }
    }
    if (m_selectedZoom) {
        for (const ZoomRange& range : m_edit.zoomRanges) {
            if (range.id == *m_selectedZoom && range.mode == ZoomMode::manual) {
                return range;
            }
        }
    }
    return std::nullopt;
}

// --- detection from the clicks ---

bool EditorTimelineState::detectZoomRegions() {
    const int count = zoomRegionCount();
    if (count == 0) {
        setZoomReplacementQuestion(QString());
        return regenerateAutoZoomRegions();
    }
    // Every region would be replaced, so the user is asked first.
    setZoomReplacementQuestion(replaceZoomRegionsQuestion(count));
    emit zoomReplacementAsked();
    return false;
}

bool EditorTimelineState::confirmZoomReplacement() {
    if (m_zoomReplacementQuestion.isEmpty()) {
        return false;
    }
    setZoomReplacementQuestion(QString());
    return regenerateAutoZoomRegions();
}

void EditorTimelineState::cancelZoomReplacement() {
    setZoomReplacementQuestion(QString());
}

QString EditorTimelineState::replaceZoomRegionsQuestion(int count) {
    return QStringLiteral("Replace ") + QString::number(count) + QStringLiteral(" zoom region") +
           (count == 1 ? QString() : QStringLiteral("s")) + u'?';
}

} // namespace qv
