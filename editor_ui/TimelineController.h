#pragma once

#include "editor/EditorViewModel.h"
#include "editor_ui/ClickCounter.h"
#include "editor_ui/TimelineLayout.h"
#include "editor_ui/TimelineRowModel.h"
#include "editor_ui/ZoomTrackInteraction.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

// What the timeline panel shows and does, for its QML views: the toolbar's states and actions, the
// segment strip laid out for the offered width (blocks, zoom chips, ruler, playhead) as list models, the
// track's scrubbing and segment menus, the zoom track's pointer handling and menus, and the zoom edit
// popover's region. It holds no editing logic: every action is one editor-model operation, and every
// layout rule is a function of TimelineLayout.h.
//
// The panel's QML sets `viewModel` (the editor window's EditorViewModel) and `trackWidth`. Layout is
// redone when the edit, the selections, the waveform or the width change; the playhead follows the
// playback time alone. Properties notify only on a real change. GUI thread only.
class TimelineController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* viewModel READ viewModelObject WRITE setViewModelObject NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY trackWidthChanged FINAL)

    // Toolbar.
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(QString currentTimeText READ currentTimeText NOTIFY playheadChanged FINAL)
    Q_PROPERTY(QString totalTimeText READ totalTimeText NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canSplit READ canSplit NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canAddZoom READ canAddZoom NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canRevert READ canRevert NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canSelectPrevious READ canSelectPrevious NOTIFY toolbarChanged FINAL)
    Q_PROPERTY(bool canSelectNext READ canSelectNext NOTIFY toolbarChanged FINAL)

    // Strip.
    Q_PROPERTY(double playheadX READ playheadX NOTIFY playheadChanged FINAL)
    Q_PROPERTY(bool showsZoomHint READ showsZoomHint NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QList<float> waveformSamples READ waveformSamples NOTIFY waveformSamplesChanged FINAL)
    Q_PROPERTY(double sourceDurationSeconds READ sourceDurationSeconds NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(qv::TimelineRowModel* segments READ segments CONSTANT FINAL)
    Q_PROPERTY(qv::TimelineRowModel* zoomChips READ zoomChips CONSTANT FINAL)
    Q_PROPERTY(qv::TimelineRowModel* rulerLabels READ rulerLabels CONSTANT FINAL)
    Q_PROPERTY(qv::TimelineRowModel* rulerTicks READ rulerTicks CONSTANT FINAL)
    Q_PROPERTY(bool zoomResizeCursor READ zoomResizeCursor NOTIFY zoomResizeCursorChanged FINAL)

    // Zoom edit popover: the region it edits (empty: closed) and its values when it was opened.
    Q_PROPERTY(QString popoverRegionID READ popoverRegionID NOTIFY popoverChanged FINAL)
    Q_PROPERTY(bool popoverRegionExists READ popoverRegionExists NOTIFY popoverChanged FINAL)
    Q_PROPERTY(double popoverInitialLevel READ popoverInitialLevel NOTIFY popoverChanged FINAL)
    Q_PROPERTY(bool popoverInitialManual READ popoverInitialManual NOTIFY popoverChanged FINAL)

public:
    explicit TimelineController(QObject* parent = nullptr);
    ~TimelineController() override;

    QObject* viewModelObject() const;
    EditorViewModel* viewModel() const { return m_model; }
    void setViewModelObject(QObject* model);
    void setViewModel(EditorViewModel* model);
    double trackWidth() const { return m_trackWidth; }
    void setTrackWidth(double width);

    bool isPlaying() const { return m_toolbar.isPlaying; }
    QString currentTimeText() const { return m_currentTimeText; }
    QString totalTimeText() const { return m_toolbar.totalTimeText; }
    bool canSplit() const { return m_toolbar.canSplit; }
    bool canAddZoom() const { return m_toolbar.canAddZoom; }
    bool canDelete() const { return m_toolbar.canDelete; }
    bool canUndo() const { return m_toolbar.canUndo; }
    bool canRedo() const { return m_toolbar.canRedo; }
    bool canRevert() const { return m_toolbar.canRevert; }
    bool canSelectPrevious() const { return m_toolbar.canSelectPrevious; }
    bool canSelectNext() const { return m_toolbar.canSelectNext; }

    double playheadX() const { return m_playheadX; }
    bool showsZoomHint() const { return m_showsZoomHint; }
    QList<float> waveformSamples() const;
    double sourceDurationSeconds() const;
    TimelineRowModel* segments() const { return m_segments; }
    TimelineRowModel* zoomChips() const { return m_zoomChips; }
    TimelineRowModel* rulerLabels() const { return m_rulerLabels; }
    TimelineRowModel* rulerTicks() const { return m_rulerTicks; }
    bool zoomResizeCursor() const { return m_zoomResizeCursor; }

    QString popoverRegionID() const;
    bool popoverRegionExists() const;
    double popoverInitialLevel() const { return m_popoverInitialLevel; }
    bool popoverInitialManual() const { return m_popoverInitialManual; }
    std::optional<Uuid> popoverRegion() const { return m_popoverRegion; }

    // The layout of the last pass.
    const TimelineScale& scale() const { return m_scale; }
    const std::vector<ZoomRegion>& regions() const { return m_regions; }
    const std::vector<TimelineSpan>& segmentSpans() const { return m_segmentSpans; }
    ZoomTrackInteraction& zoomTrack() { return m_zoomTrack; }

    // --- toolbar and shortcuts ---
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void split();
    Q_INVOKABLE void addZoomAtPlayhead();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void revert();
    Q_INVOKABLE void selectPrevious();
    Q_INVOKABLE void selectNext();

    // --- segment track (x in the track's coordinates) ---
    // A press: a plain left press scrubs; a right press or a Control-left press on a segment block selects
    // that segment, puts the playhead on the clicked frame and returns the segment's menu (empty: no
    // menu). `button`: Qt::MouseButton; `modifiers`: Qt::KeyboardModifiers.
    Q_INVOKABLE QVariantList trackPressed(double x, int button, int modifiers);
    // A drag step of a scrub.
    Q_INVOKABLE void trackDragged(double x);
    // Seeks to the time under x and selects the segment there.
    void scrub(double x);
    // The menu of segment `position` (in the segment list) for a press at x inside its area.
    std::vector<MenuRow> segmentContextMenu(int position, double x);

    // --- zoom track ---
    // A press at (x, y) of the zoom row at the event's `timestamp` (ms); returns the context menu to show
    // (empty: none).
    Q_INVOKABLE QVariantList zoomPressed(double x, double y, int button, int modifiers, double timestamp);
    // The same with the click count given (the pointer handler counts clicks itself).
    QVariantList zoomPressedWithCount(double x, int button, int modifiers, int clickCount);
    Q_INVOKABLE void zoomDragged(double x);
    Q_INVOKABLE void zoomReleased();
    Q_INVOKABLE void zoomHovered(double x);
    Q_INVOKABLE void zoomExited();

    // --- menus ---
    // Does what the chosen row of a timeline menu says (`action`: a MenuAction; `argument`: the row's).
    // False for a row that is no timeline row or whose argument does not fit.
    Q_INVOKABLE bool chooseMenuRow(int action, const QString& argument);

    // --- zoom edit popover ---
    Q_INVOKABLE void commitZoomLevel(double level);
    Q_INVOKABLE void commitZoomMode(bool manual);
    Q_INVOKABLE void removePopoverRegion();
    Q_INVOKABLE void closePopover();
    void openPopover(const Uuid& id);

    // Recomputes the strip's layout now (it is otherwise redone on every change it depends on).
    void relayout();

signals:
    void viewModelChanged();
    void trackWidthChanged();
    void toolbarChanged();
    void playheadChanged();
    void layoutChanged();
    void waveformSamplesChanged();
    void zoomResizeCursorChanged();
    void popoverChanged();

private:
    struct Toolbar {
        bool isPlaying = false;
        QString totalTimeText = QStringLiteral("00:00");
        bool canSplit = false;
        bool canAddZoom = false;
        bool canDelete = false;
        bool canUndo = false;
        bool canRedo = false;
        bool canRevert = false;
        bool canSelectPrevious = false;
        bool canSelectNext = false;
        friend bool operator==(const Toolbar&, const Toolbar&) = default;
    };

    void refreshToolbar();
    void refreshPlayhead();
    void seekAndSelect(double time);
    ZoomTrackInteraction::Callbacks zoomTrackCallbacks();
    void setZoomResizeCursor(bool resize);
    void setPopover(std::optional<Uuid> id, double level, bool manual);
    bool regionShown(const std::optional<Uuid>& id) const;

    QPointer<EditorViewModel> m_model;
    std::vector<QMetaObject::Connection> m_connections;
    double m_trackWidth = 0;
    Toolbar m_toolbar;
    QString m_currentTimeText = QStringLiteral("00:00");
    double m_playheadX = 0;
    bool m_showsZoomHint = true;
    bool m_zoomResizeCursor = false;
    TimelineScale m_scale;
    std::vector<ClipTimelineSegment> m_segmentList;
    std::vector<TimelineSpan> m_segmentSpans;
    std::vector<ZoomRegion> m_regions;
    TimelineRowModel* m_segments = nullptr;
    TimelineRowModel* m_zoomChips = nullptr;
    TimelineRowModel* m_rulerLabels = nullptr;
    TimelineRowModel* m_rulerTicks = nullptr;
    ZoomTrackInteraction m_zoomTrack;
    ClickCounter m_zoomClicks;
    std::optional<Uuid> m_popoverRegion;
    bool m_popoverExists = false;
    double m_popoverInitialLevel = 2;
    bool m_popoverInitialManual = false;
};

} // namespace qv
