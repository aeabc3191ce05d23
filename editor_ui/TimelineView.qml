import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Editor

// The timeline panel below the preview: the toolbar row (play/pause, time, split, add zoom, delete,
// undo, redo, revert) above the segment strip, in a rounded elevated panel, and the editor's timeline
// keyboard shortcuts. It holds no editing logic: every control reads the editor model through its
// TimelineController and calls one model operation.
Item {
    id: panel

    // The editor window's PreviewViewModel.
    required property QtObject viewModel
    property alias controller: timelineController

    implicitWidth: 640
    implicitHeight: content.implicitHeight + 32

    TimelineController {
        id: timelineController
        viewModel: panel.viewModel
        trackWidth: strip.width
    }

    // Shortcuts live on the window, each key bound once (two enabled shortcuts with the same keys would be
    // ambiguous and neither would fire). A disabled action also disables its key.
    Shortcut {
        sequence: "Space"
        autoRepeat: false
        onActivated: timelineController.togglePlay()
    }
    Shortcut {
        sequence: "C"
        enabled: timelineController.canSplit
        autoRepeat: false
        onActivated: timelineController.split()
    }
    Shortcut {
        sequence: "D"
        enabled: timelineController.canDelete
        autoRepeat: false
        onActivated: timelineController.deleteSelected()
    }
    Shortcut {
        sequence: "Ctrl+Z"
        enabled: timelineController.canUndo
        autoRepeat: false
        onActivated: timelineController.undo()
    }
    Shortcut {
        sequence: "Ctrl+Shift+Z"
        enabled: timelineController.canRedo
        autoRepeat: false
        onActivated: timelineController.redo()
    }
    Shortcut {
        sequence: "Left"
        enabled: timelineController.canSelectPrevious
        onActivated: timelineController.selectPrevious()
    }
    Shortcut {
        sequence: "Right"
        enabled: timelineController.canSelectNext
        onActivated: timelineController.selectNext()
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.hairline
    }

    Column {
        id: content
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12

        // Items of a row layout are centred vertically.
        RowLayout {
            id: toolbar
            objectName: "timelineToolbar"
            width: parent.width
            height: 30
            spacing: 12

            Rectangle {
                id: playButton
                objectName: "playButton"
                implicitWidth: 30
                implicitHeight: 30
                radius: 15
                color: Theme.primaryText

                Accessible.role: Accessible.Button
                Accessible.name: timelineController.isPlaying ? "Pause" : "Play"
                Accessible.onPressAction: timelineController.togglePlay()

                TimelineSymbol {
                    anchors.centerIn: parent
                    // Optically centred: a play triangle's weight sits left of its box.
                    anchors.horizontalCenterOffset: timelineController.isPlaying ? 0 : 1
                    name: timelineController.isPlaying ? "pause.fill" : "play.fill"
                    size: 11
                    color: Theme.background
                }

                MouseArea {
                    id: playArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: timelineController.togglePlay()
                }
            }

            Row {
                objectName: "timeLabel"

                Text {
                    objectName: "currentTime"
                    text: timelineController.currentTimeText
                    font: Theme.font(12, Font.Medium)
                    color: Theme.secondaryText
                }
                Text {
                    text: " / "
                    font: Theme.font(12, Font.Medium)
                    color: Theme.quaternaryText
                }
                Text {
                    objectName: "totalTime"
                    text: timelineController.totalTimeText
                    font: Theme.font(12, Font.Medium)
                    color: Theme.quaternaryText
                }
            }

            Item {
                implicitWidth: 9
                implicitHeight: 18

                Rectangle {
                    x: 4
                    width: 1
                    height: 18
                    color: Theme.hairline
                }
            }

            TimelineTextButton {
                objectName: "splitButton"
                label: "Split"
                help: "Split at playhead [C]"
                disabled: !timelineController.canSplit
                onActivated: timelineController.split()
            }
            TimelineTextButton {
                objectName: "addZoomButton"
                label: "Add zoom"
                help: "Add zoom at playhead"
                disabled: !timelineController.canAddZoom
                onActivated: timelineController.addZoomAtPlayhead()
            }
            TimelineTextButton {
                objectName: "deleteButton"
                label: "Delete"
                help: "Delete selected segment [D]"
                destructive: true
                disabled: !timelineController.canDelete
                onActivated: timelineController.deleteSelected()
            }

            // Flexible space: pushes the history buttons to the right edge.
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                implicitHeight: 1
            }

            TimelineIconButton {
                objectName: "undoButton"
                systemImage: "arrow.uturn.backward"
                help: "Undo last edit [Ctrl+Z]"
                disabled: !timelineController.canUndo
                onActivated: timelineController.undo()
            }
            TimelineIconButton {
                objectName: "redoButton"
                systemImage: "arrow.uturn.forward"
                help: "Redo [Shift+Ctrl+Z]"
                disabled: !timelineController.canRedo
                onActivated: timelineController.redo()
            }
            TimelineIconButton {
                objectName: "revertButton"
                systemImage: "arrow.counterclockwise"
                help: "Revert all edits"
                disabled: !timelineController.canRevert
                onActivated: timelineController.revert()
            }
        }

        TimelineSegmentStrip {
            id: strip
            objectName: "segmentStrip"
            width: parent.width
            controller: timelineController
        }
    }
}
