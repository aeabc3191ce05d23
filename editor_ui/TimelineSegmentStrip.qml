import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The segment strip: the segment track (one block per kept range with its waveform), the zoom-track row
// and the time ruler, with the playhead over the two upper rows. A plain left press or drag on the track
// scrubs; a right press or Control-click on a block opens that segment's menu. The strip is 96 pt high;
// the ruler's last 10 pt overhang below it.
Item {
    id: strip

    required property TimelineController controller

    implicitHeight: 96
    height: 96

    TimelineContextMenu {
        id: contextMenu
        objectName: "timelineMenu"
        controller: strip.controller
    }

    Column {
        width: strip.width
        spacing: 4

        Item {
            id: track
            objectName: "segmentTrack"
            width: strip.width
            height: 44

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Theme.elevatedBackground
                border.width: 0.5
                border.color: Theme.hairline
            }

            Repeater {
                model: strip.controller.segments

                delegate: Item {
                    id: block

                    required property int segmentIndex
                    required property real blockX
                    required property real blockWidth
                    required property bool selected
                    required property real sourceStart
                    required property real sourceEnd

                    objectName: "segmentBlock" + segmentIndex
                    x: blockX
                    y: 10
                    width: blockWidth
                    height: 34

                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: block.selected ? Theme.accentMuted : Theme.controlFill
                    }

                    TimelineWaveformItem {
                        anchors.fill: parent
                        // The 6.4 linter flags ids used inside delegates; they resolve at run time.
                        samples: strip.controller.waveformSamples // qmllint disable unqualified
                        sourceStart: block.sourceStart
                        sourceEnd: block.sourceEnd
                        totalSourceDuration: strip.controller.sourceDurationSeconds // qmllint disable unqualified
                        cornerRadius: 7
                        verticalInset: 3
                        color: block.selected
                               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
                               : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                                         0.35)
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 0.5
                        radius: 6.5
                        color: "transparent"
                        border.width: block.selected ? 1.5 : 0.5
                        border.color: block.selected
                                      ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
                                      : Theme.strongHairline
                    }
                }
            }

            // Scrubbing and the segment menus share one pointer area: the controller routes each press by
            // its button and Control key, so a right click never scrubs and a plain click opens no menu.
            TimelinePointerArea {
                id: trackArea
                objectName: "trackArea"
                anchors.fill: parent
                property bool scrubbing: false

                onPressed: (x, y, button, modifiers, timestamp) => {
                    scrubbing = button === Qt.LeftButton && !(modifiers & Qt.ControlModifier);
                    const items = strip.controller.trackPressed(x, button, modifiers);
                    if (items.length > 0)
                        contextMenu.show(items, track, x, y);
                }
                onDragged: (x, y) => {
                    if (scrubbing)
                        strip.controller.trackDragged(x);
                }
                onReleased: (x, y, button) => {
                    if (button === Qt.LeftButton)
                        scrubbing = false;
                }
            }

            TimelinePlayhead {
                x: strip.controller.playheadX
                markerHeight: 44
            }
        }

        TimelineZoomRow {
            id: zoomRow
            objectName: "zoomRow"
            width: strip.width
            controller: strip.controller
            menu: contextMenu
        }

        Item {
            id: ruler
            objectName: "ruler"
            width: strip.width
            height: 24

            Repeater {
                model: strip.controller.rulerTicks

                delegate: Rectangle {
                    required property real tickX
                    x: tickX
                    width: 1
                    height: 4
                    color: Theme.quaternaryText
                    opacity: 0.45
                }
            }

            Repeater {
                model: strip.controller.rulerLabels

                delegate: Column {
                    required property real labelX
                    required property string labelText
                    x: labelX - width / 2
                    y: 11 - height / 2
                    spacing: 5

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 1
                        height: 7
                        color: Theme.quaternaryText
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: parent.labelText
                        font: Theme.font(10, Font.Medium)
                        color: Theme.tertiaryText
                    }
                }
            }
        }
    }
}
