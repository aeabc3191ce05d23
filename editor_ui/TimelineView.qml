import QtQuick
import QtQuick.Layouts
import Quorvane.Editor
import Quorvane.Controls

// The timeline panel below the preview: the toolbar row (play/pause, time, split, add zoom, delete,
// undo, redo, revert) above the segment strip, in a rounded elevated panel, and the editor's timeline
// keyboard shortcuts. It holds no editing logic: every control reads the editor model through its
// TimelineController and calls one model operation.
Item {
    id: panel

    // The editor window's EditorViewModel.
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

    component ToolbarButton: Button {
        helpDelay: 700
    }
    component ToolbarIconButton: IconButton {
        helpDelay: 700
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
            // 12 between items while they fit; on a narrow pane (the editor's smallest window) the text
            // buttons' sides narrow from 10 to 4 and the gaps give way, down to 3, so every button stays
            // inside the pane.
            readonly property real textButtonsContent: splitButton.implicitContentWidth
                                                       + addZoomButton.implicitContentWidth
                                                       + deleteButton.implicitContentWidth
            readonly property real fixedWidth: playButton.implicitWidth + timeLabel.implicitWidth
                                               + separator.implicitWidth + undoButton.implicitWidth
                                               + redoButton.implicitWidth + revertButton.implicitWidth
            readonly property bool narrow: width < fixedWidth + textButtonsContent + 3 * 20 + 9 * 12
            readonly property real textButtonSide: narrow ? 4 : 10
            // (4 px kept free: the layout rounds each item to whole pixels)
            spacing: Math.max(3, Math.min(12, (width - fixedWidth - textButtonsContent - 6 * textButtonSide - 4) / 9))

            IconButton {
                id: playButton
                objectName: "playButton"
                implicitWidth: 30
                implicitHeight: 30
                kind: "inverted"
                radius: 15
                icon.name: timelineController.isPlaying ? "pause.fill" : "play.fill"
                icon.width: 11
                Accessible.name: timelineController.isPlaying ? "Pause" : "Play"
                onClicked: timelineController.togglePlay()

                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        // Optically centred: a play triangle's weight sits left of its box.
                        anchors.horizontalCenterOffset: timelineController.isPlaying ? 0 : 1
                        name: playButton.icon.name
                        size: playButton.icon.width
                        color: playButton.foreground
                    }
                }
            }

            Row {
                id: timeLabel
                objectName: "timeLabel"

                Text {
                    textFormat: Text.PlainText
                    objectName: "currentTime"
                    text: timelineController.currentTimeText
                    font: Theme.font(12, Font.Medium)
                    color: Theme.secondaryText
                }
                Text {
                    textFormat: Text.PlainText
                    text: " / "
                    font: Theme.font(12, Font.Medium)
                    color: Theme.quaternaryText
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "totalTime"
                    text: timelineController.totalTimeText
                    font: Theme.font(12, Font.Medium)
                    color: Theme.quaternaryText
                }
            }

            Item {
                id: separator
                implicitWidth: 9
                implicitHeight: 18

                Rectangle {
                    x: 4
                    width: 1
                    height: 18
                    color: Theme.hairline
                }
            }

            ToolbarButton {
                id: splitButton
                objectName: "splitButton"
                leftPadding: toolbar.textButtonSide
                rightPadding: toolbar.textButtonSide
                text: "Split"
                help: "Split at playhead [C]"
                enabled: timelineController.canSplit
                onClicked: timelineController.split()
            }
            ToolbarButton {
                id: addZoomButton
                objectName: "addZoomButton"
                leftPadding: toolbar.textButtonSide
                rightPadding: toolbar.textButtonSide
                text: "Add zoom"
                help: "Add zoom at playhead"
                enabled: timelineController.canAddZoom
                onClicked: timelineController.addZoomAtPlayhead()
            }
            ToolbarButton {
                id: deleteButton
                objectName: "deleteButton"
                leftPadding: toolbar.textButtonSide
                rightPadding: toolbar.textButtonSide
                text: "Delete"
                help: "Delete selected segment [D]"
                destructive: true
                enabled: timelineController.canDelete
                onClicked: timelineController.deleteSelected()
            }

            // Flexible space: pushes the history buttons to the right edge.
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                implicitHeight: 1
            }

            ToolbarIconButton {
                id: undoButton
                objectName: "undoButton"
                icon.name: "arrow.uturn.backward"
                help: "Undo last edit [Ctrl+Z]"
                enabled: timelineController.canUndo
                onClicked: timelineController.undo()
            }
            ToolbarIconButton {
                id: redoButton
                objectName: "redoButton"
                icon.name: "arrow.uturn.forward"
                help: "Redo [Shift+Ctrl+Z]"
                enabled: timelineController.canRedo
                onClicked: timelineController.redo()
            }
            ToolbarIconButton {
                id: revertButton
                objectName: "revertButton"
                icon.name: "arrow.counterclockwise"
                help: "Revert all edits"
                enabled: timelineController.canRevert
                onClicked: timelineController.revert()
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
