#include "editor_ui/TimelineController.h"

#include "editor/EditorViewModel.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The desktop's double-click interval and distance; Qt's defaults without a GUI application.
bool hasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

int doubleClickInterval() {
    return hasGuiApplication() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400;
}

double doubleClickDistance() {
    return hasGuiApplication() ? QGuiApplication::styleHints()->mouseDoubleClickDistance() : 5;
}

TimelinePointerButton pointerButton(int button) {
    switch (button) {
    case Qt::LeftButton:
        return TimelinePointerButton::left;
    case Qt::RightButton:
        return TimelinePointerButton::right;
    default:
        return TimelinePointerButton::other;
    }
}

bool controlHeld(int modifiers) {
    return (modifiers & Qt::ControlModifier) != 0;
}

} // namespace

TimelineController::TimelineController(QObject* parent)
    : QObject(parent)
    , m_segments(new TimelineRowModel(
          {"segmentIndex", "blockX", "blockWidth", "selected", "sourceStart", "sourceEnd"}, this))
    , m_zoomChips(
          new TimelineRowModel({"regionID", "chipX", "chipWidth", "selected", "manual", "showsHandles",
                                "showsIcon", "showsLevel", "showsLength", "levelText", "lengthText"},
                               this))
    , m_rulerLabels(new TimelineRowModel({"labelX", "labelText"}, this))
    , m_rulerTicks(new TimelineRowModel({"tickX"}, this))
    , m_zoomClicks(doubleClickInterval(), doubleClickDistance()) {}

TimelineController::~TimelineController() = default;

QObject* TimelineController::viewModelObject() const {
    return m_model.data();
}

void TimelineController::setViewModelObject(QObject* model) {
    setViewModel(qobject_cast<EditorViewModel*>(model));
}

void TimelineController::setViewModel(EditorViewModel* model) {
    if (m_model == model) {
        return;
    }
    for (const auto& connection : m_connections) {
        disconnect(connection);
    }
    m_connections.clear();
    m_model = model;
    m_popoverRegion.reset();
    m_popoverExists = false;
    if (model != nullptr) {
        EditorTimelineState* timeline = model->timeline();
        EditorPlayback* playback = model->playback();
        const auto layout = [this] { relayout(); };
        const auto toolbar = [this] { refreshToolbar(); };
        const auto playhead = [this] {
            refreshPlayhead();
            refreshToolbar();
        };
        m_connections = {
            connect(timeline, &EditorTimelineState::timelineEditChanged, this, layout),
            connect(timeline, &EditorTimelineState::selectedTimelineSegmentIndexChanged, this, layout),
            connect(timeline, &EditorTimelineState::selectedZoomRegionIDChanged, this, layout),
            connect(playback, &EditorPlayback::currentTimeSecondsChanged, this, playhead),
            connect(playback, &EditorPlayback::isPlayingChanged, this, toolbar),
            connect(model, &EditorViewModel::canSplitAtPlayheadChanged, this, toolbar),
            connect(model, &EditorViewModel::canDeleteSelectedSegmentChanged, this, toolbar),
            connect(model, &EditorViewModel::hasSegmentAfterSelectionChanged, this, toolbar),
            connect(model, &EditorViewModel::canUndoChanged, this, toolbar),
            connect(model, &EditorViewModel::canRedoChanged, this, toolbar),
            connect(model, &EditorViewModel::canRevertAllEditsChanged, this, toolbar),
            connect(model, &EditorViewModel::isRenderingChanged, this, toolbar),
            connect(model, &EditorViewModel::isUploadingChanged, this, toolbar),
            connect(model->waveform(), &TimelineWaveform::samplesChanged, this,
                    &TimelineController::waveformSamplesChanged),
            connect(model, &QObject::destroyed, this, [this] { setViewModel(nullptr); }),
        };
    }
    emit viewModelChanged();
    emit waveformSamplesChanged();
    emit popoverChanged();
    relayout();
}

void TimelineController::setTrackWidth(double width) {
    if (m_trackWidth == width || std::isnan(width)) {
        return;
    }
    m_trackWidth = width;
    emit trackWidthChanged();
    relayout();
}

QList<float> TimelineController::waveformSamples() const {
    return m_model ? m_model->waveform()->samples() : QList<float>();
}

double TimelineController::sourceDurationSeconds() const {
    return m_model ? m_model->sourceDurationSeconds() : 0.0;
}

QString TimelineController::popoverRegionID() const {
    return m_popoverRegion ? text(m_popoverRegion->toString()) : QString();
}

bool TimelineController::popoverRegionExists() const {
    return m_popoverExists;
}

bool TimelineController::regionShown(const std::optional<Uuid>& id) const {
    return id && std::any_of(m_regions.begin(), m_regions.end(),
                             [&](const ZoomRegion& region) { return region.id == *id; });
}

// --- layout ---

void TimelineController::refreshToolbar() {
    Toolbar next;
    if (m_model) {
        const EditorViewModel& model = *m_model;
        next.isPlaying = model.playback()->isPlaying();
        next.totalTimeText = text(formatPlaybackTime(model.timelineEdit().editedDuration()));
        next.canSplit = model.canSplitAtPlayhead();
        next.canAddZoom = model.sourceDurationSeconds() > 0;
        next.canDelete = model.canDeleteSelectedSegment();
        next.canUndo = model.canUndo();
        next.canRedo = model.canRedo();
        next.canRevert = model.canRevertAllEdits();
        next.canSelectPrevious = canSelectPreviousSegment(model.isRendering(), model.isUploading(),
                                                          model.timeline()->selectedSegmentPosition());
        next.canSelectNext = model.hasSegmentAfterSelection();
    }
    if (next != m_toolbar) {
        m_toolbar = next;
        emit toolbarChanged();
    }
}

void TimelineController::refreshPlayhead() {
    const double time = m_model ? m_model->currentTimeSeconds() : 0.0;
    const QString current = text(formatPlaybackTime(time));
    const double x = playheadMarkerLeft(time, m_scale);
    if (current != m_currentTimeText || x != m_playheadX) {
        m_currentTimeText = current;
        m_playheadX = x;
        emit playheadChanged();
    }
}

void TimelineController::relayout() {
    std::vector<TimelineRowModel::Row> segmentRows;
    std::vector<TimelineRowModel::Row> chipRows;
    std::vector<TimelineRowModel::Row> labelRows;
    std::vector<TimelineRowModel::Row> tickRows;
    m_segmentList.clear();
    m_segmentSpans.clear();
    m_regions.clear();
    if (m_model) {
        const EditorViewModel& model = *m_model;
        const ClipTimelineEdit& edit = model.timelineEdit();
        m_scale = TimelineScale::of(m_trackWidth, edit.editedDuration(), model.frameDurationSeconds());
        const std::optional<int> selected = model.timeline()->selectedTimelineSegmentIndex();
        m_segmentList = edit.segments();
        segmentRows.reserve(m_segmentList.size());
        m_segmentSpans.reserve(m_segmentList.size());
        for (std::size_t i = 0; i < m_segmentList.size(); ++i) {
            const ClipTimelineSegment& segment = m_segmentList[i];
            const TimelineSpan span =
                segmentBlockSpan(segment.editedStartSeconds, segment.editedDurationSeconds, i == 0,
                                 i + 1 == m_segmentList.size(), m_scale);
            m_segmentSpans.push_back(span);
            segmentRows.push_back({segment.index, span.x, span.width, selected == segment.index,
                                   segment.sourceStartSeconds,
                                   segment.sourceStartSeconds + segment.sourceDurationSeconds});
        }
        m_regions = zoomRegions(edit.zoomRanges, edit.keptRanges);
        const std::optional<Uuid> selectedZoom = model.timeline()->selectedZoomRegionID();
        chipRows.reserve(m_regions.size());
        for (const ZoomRegion& region : m_regions) {
            const ZoomChipLayout chip = zoomChipLayout(region.startTime, region.endTime, m_scale);
            chipRows.push_back({text(region.id.toString()), chip.span.x, chip.span.width,
                                selectedZoom == region.id, region.mode == ZoomMode::manual, chip.showsHandles,
                                chip.showsIcon, chip.showsLevel, chip.showsLength,
                                text(formatZoomChipLevel(region.zoomLevel)),
                                text(formatZoomChipLength(region.endTime - region.startTime))});
        }
        const std::vector<double> labels = rulerLabelTimes(m_scale.duration, m_scale.width);
        for (const double t : labels) {
            labelRows.push_back({rulerLabelCentre(t, m_scale), text(formatRulerTime(t))});
        }
        for (const double t : rulerMinorTickTimes(labels, m_scale.duration)) {
            tickRows.push_back({m_scale.position(t)});
        }
    } else {
        m_scale = TimelineScale::of(m_trackWidth, 0, 0);
    }
    m_segments->setRows(std::move(segmentRows));
    m_zoomChips->setRows(std::move(chipRows));
    m_rulerLabels->setRows(std::move(labelRows));
    m_rulerTicks->setRows(std::move(tickRows));
    m_zoomTrack.update(m_scale.width, m_scale.duration, m_regions, zoomTrackCallbacks());
    const bool hint = m_regions.empty();
    if (hint != m_showsZoomHint) {
        m_showsZoomHint = hint;
        emit layoutChanged();
    }
    // The popover follows its region: it shows nothing while the region is not on the track.
    if (regionShown(m_popoverRegion) != m_popoverExists) {
        m_popoverExists = !m_popoverExists;
        emit popoverChanged();
    }
    refreshPlayhead();
    refreshToolbar();
}

// --- toolbar ---

void TimelineController::togglePlay() {
    if (!m_model) {
        return;
    }
    if (m_model->playback()->isPlaying()) {
        m_model->playback()->pause();
    } else {
        m_model->playback()->play();
    }
}

void TimelineController::split() {
    if (m_model && m_model->canSplitAtPlayhead()) {
        m_model->timeline()->splitAtPlayhead();
    }
}

void TimelineController::addZoomAtPlayhead() {
    if (m_model && m_model->sourceDurationSeconds() > 0) {
        m_model->timeline()->addZoom(m_model->currentTimeSeconds());
    }
}

void TimelineController::deleteSelected() {
    if (!m_model || !m_model->canDeleteSelectedSegment()) {
        return;
    }
    if (const auto segment = m_model->timeline()->selectedTimelineSegment()) {
        m_model->timeline()->deleteSelectedSegment(segment->index);
    }
}

void TimelineController::undo() {
    if (m_model && m_model->canUndo()) {
        m_model->timeline()->undo();
    }
}

void TimelineController::redo() {
    if (m_model && m_model->canRedo()) {
        m_model->timeline()->redo();
    }
}

void TimelineController::revert() {
    if (m_model && m_model->canRevertAllEdits()) {
        m_model->timeline()->revertAllEdits();
    }
}

void TimelineController::selectPrevious() {
    if (!m_model) {
        return;
    }
    const auto position = m_model->timeline()->selectedSegmentPosition();
    if (canSelectPreviousSegment(m_model->isRendering(), m_model->isUploading(), position)) {
        m_model->timeline()->selectSegment(*position - 1);
    }
}

void TimelineController::selectNext() {
    if (m_model && m_model->hasSegmentAfterSelection()) {
        m_model->timeline()->selectNextSegment();
    }
}

// --- segment track ---

void TimelineController::seekAndSelect(double time) {
    if (!m_model) {
        return;
    }
    m_model->playback()->seek(time);
    m_model->timeline()->setSelectedTimelineSegmentIndex(m_model->timelineEdit().segmentIndex(time));
}

void TimelineController::scrub(double x) {
    if (!m_model) {
        return;
    }
    seekAndSelect(scrubTime(x, m_scale, m_model->frameDurationSeconds()));
}

QVariantList TimelineController::trackPressed(double x, int button, int modifiers) {
    switch (routeTrackPress(pointerButton(button), controlHeld(modifiers))) {
    case TrackPressRoute::scrub:
        scrub(x);
        return {};
    case TrackPressRoute::segmentMenu:
        for (std::size_t i = 0; i < m_segmentSpans.size(); ++i) {
            if (m_segmentSpans[i].contains(x)) {
                return menuRowsToVariant(segmentContextMenu(static_cast<int>(i), x - m_segmentSpans[i].x));
            }
        }
        return {};
    case TrackPressRoute::none:
        break;
    }
    return {};
}

void TimelineController::trackDragged(double x) {
    scrub(x);
}

std::vector<MenuRow> TimelineController::segmentContextMenu(int position, double x) {
    if (!m_model || position < 0 || position >= static_cast<int>(m_segmentList.size())) {
        return {};
    }
    const ClipTimelineSegment segment = m_segmentList[static_cast<std::size_t>(position)];
    const double width = m_segmentSpans[static_cast<std::size_t>(position)].width;
    const int index = segment.index;
    m_model->playback()->seek(segmentMenuSeekTime(segment.editedStartSeconds, segment.editedDurationSeconds,
                                                  x, width, m_model->frameDurationSeconds()));
    m_model->timeline()->setSelectedTimelineSegmentIndex(index);
    const bool canSplitHere = m_model->canSplitAtPlayhead() &&
                              m_model->timelineEdit().segmentIndex(m_model->currentTimeSeconds()) == index;
    MenuRow split;
    split.title = QStringLiteral("Split at Playhead");
    split.enabled = canSplitHere;
    split.action = MenuAction::splitSegment;
    split.argument = QString::number(index);
    MenuRow remove;
    remove.title = QStringLiteral("Delete");
    remove.symbol = QStringLiteral("trash");
    remove.symbolDescription = QStringLiteral("Delete");
    remove.action = MenuAction::deleteSegment;
    remove.argument = QString::number(index);
    return {split, MenuRow::separator(), remove};
}

// --- zoom track ---

ZoomTrackInteraction::Callbacks TimelineController::zoomTrackCallbacks() {
    const QPointer<TimelineController> self(this);
    const auto model = [self]() -> EditorViewModel* { return self ? self->m_model.data() : nullptr; };
    ZoomTrackInteraction::Callbacks callbacks;
    callbacks.onAddZoom = [model](double time) {
        if (auto* m = model()) {
            m->timeline()->addZoom(time);
        }
    };
    callbacks.onSelectRegion = [model](std::optional<Uuid> id) {
        if (auto* m = model()) {
            m->timeline()->setSelectedZoomRegionID(id);
        }
    };
    callbacks.onDeleteRegion = [model](const Uuid& id) {
        if (auto* m = model()) {
            m->timeline()->deleteZoomRegion(id);
        }
    };
    callbacks.onMoveRegion = [model](const Uuid& id, double delta, bool pushUndo) {
        auto* m = model();
        return m != nullptr && m->timeline()->moveZoomRegion(id, pushUndo, delta).recordedUndo;
    };
    callbacks.onResizeRegion = [model](const Uuid& id, std::optional<double> start, std::optional<double> end,
                                       bool pushUndo) {
        auto* m = model();
        return m != nullptr && m->timeline()->resizeZoomRegion(id, start, end, pushUndo).recordedUndo;
    };
    callbacks.onRemoveAll = [model] {
        if (auto* m = model()) {
            m->timeline()->removeAllZoomRegions();
        }
    };
    callbacks.onEditRegion = [self](const Uuid& id) {
        if (self) {
            self->openPopover(id);
        }
    };
    callbacks.onSeekToRegion = [model](double time) {
        if (auto* m = model()) {
            m->playback()->seek(time);
        }
    };
    return callbacks;
}

QVariantList TimelineController::zoomPressed(double x, double y, int button, int modifiers,
                                             double timestamp) {
    if (pointerButton(button) == TimelinePointerButton::right) {
        return menuRowsToVariant(m_zoomTrack.contextMenu(x));
    }
    if (pointerButton(button) != TimelinePointerButton::left) {
        return {};
    }
    const int count = m_zoomClicks.press(static_cast<std::int64_t>(timestamp), x, y, button);
    return zoomPressedWithCount(x, button, modifiers, count);
}

QVariantList TimelineController::zoomPressedWithCount(double x, int button, int modifiers, int clickCount) {
    if (pointerButton(button) == TimelinePointerButton::right) {
        return menuRowsToVariant(m_zoomTrack.contextMenu(x));
    }
    const auto menu = m_zoomTrack.mouseDown(x, clickCount, controlHeld(modifiers));
    return menu ? menuRowsToVariant(*menu) : QVariantList();
}

void TimelineController::zoomDragged(double x) {
    m_zoomTrack.mouseDragged(x);
}

void TimelineController::zoomReleased() {
    m_zoomTrack.mouseUp();
    setZoomResizeCursor(false);
}

void TimelineController::zoomHovered(double x) {
    setZoomResizeCursor(m_zoomTrack.mouseMoved(x) == ZoomTrackInteraction::Cursor::resizeLeftRight);
}

void TimelineController::zoomExited() {
    setZoomResizeCursor(false);
}

void TimelineController::setZoomResizeCursor(bool resize) {
    if (resize != m_zoomResizeCursor) {
        m_zoomResizeCursor = resize;
        emit zoomResizeCursorChanged();
    }
}

// --- menus ---

bool TimelineController::chooseMenuRow(int action, const QString& argument) {
    const auto chosen = static_cast<MenuAction>(action);
    if (chosen != MenuAction::splitSegment && chosen != MenuAction::deleteSegment) {
        return m_zoomTrack.perform(chosen, argument);
    }
    bool read = false;
    const int index = argument.toInt(&read);
    if (!m_model || !read) {
        return false;
    }
    EditorTimelineState* timeline = m_model->timeline();
    if (chosen == MenuAction::splitSegment) {
        timeline->setSelectedTimelineSegmentIndex(index);
        timeline->splitAtPlayhead();
    } else {
        timeline->deleteSelectedSegment(index);
    }
    return true;
}

// --- zoom edit popover ---

void TimelineController::openPopover(const Uuid& id) {
    for (const ZoomRegion& region : m_regions) {
        if (region.id == id) {
            setPopover(id, region.zoomLevel, region.mode == ZoomMode::manual);
            return;
        }
    }
    setPopover(id, m_popoverInitialLevel, m_popoverInitialManual);
}

void TimelineController::setPopover(std::optional<Uuid> id, double level, bool manual) {
    if (id == m_popoverRegion && level == m_popoverInitialLevel && manual == m_popoverInitialManual) {
        return;
    }
    m_popoverRegion = id;
    m_popoverInitialLevel = level;
    m_popoverInitialManual = manual;
    m_popoverExists = regionShown(id);
    emit popoverChanged();
}

void TimelineController::commitZoomLevel(double level) {
    if (m_model && m_popoverRegion) {
        m_model->timeline()->setZoomLevel(level, *m_popoverRegion);
    }
}

void TimelineController::commitZoomMode(bool manual) {
    if (m_model && m_popoverRegion) {
        m_model->timeline()->setZoomRegionMode(manual ? ZoomMode::manual : ZoomMode::automatic,
                                               *m_popoverRegion);
    }
}

void TimelineController::removePopoverRegion() {
    const std::optional<Uuid> id = m_popoverRegion;
    setPopover(std::nullopt, m_popoverInitialLevel, m_popoverInitialManual);
    if (m_model && id) {
        m_model->timeline()->deleteZoomRegion(*id);
    }
}

void TimelineController::closePopover() {
    setPopover(std::nullopt, m_popoverInitialLevel, m_popoverInitialManual);
}

} // namespace qv
