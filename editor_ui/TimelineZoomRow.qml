import QtQuick
import QtQuick.Controls.Basic as Styled
import Quorvane.Editor
import Quorvane.Controls

// The zoom-track row: its background, the hint while there are no zoom regions, one chip per region, the
// playhead, and over everything the pointer area that hands every press, drag, release and hover to the
// controller's zoom track. It carries the zoom edit popover, shown while the controller names a region.
Item {
    id: row

    required property TimelineController controller
    required property TimelineContextMenu menu

    height: 30

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.hairline
    }

    Row {
        objectName: "zoomHint"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: row.controller.showsZoomHint
        enabled: false

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "plus.magnifyingglass"
            size: 9
            weight: 1.2
            color: Theme.tertiaryText
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "Double-click to add a zoom"
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.tertiaryText
        }
    }

    Repeater {
        model: row.controller.zoomChips

        delegate: Item {
            id: chip

            required property string regionID
            required property real chipX
            required property real chipWidth
            required property bool selected
            required property bool manual
            required property bool showsHandles
            required property bool showsIcon
            required property bool showsLevel
            required property bool showsLength
            required property string levelText
            required property string lengthText

            readonly property color tint: manual ? "#bf5af2" : Theme.accent
            property real emphasis: selected ? 1 : 0

            objectName: "zoomChip-" + regionID
            x: chipX
            width: chipWidth
            height: 30
            enabled: false

            Behavior on emphasis {
                NumberAnimation {
                    duration: Theme.springDuration
                    // qmllint's 6.4 type data has no easing curves; the property exists at run time.
                easing: Theme.springEasing // qmllint disable
                }
            }

            // The selected chip's glow.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: 11
                color: "transparent"
                border.width: 3
                border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.35 * chip.emphasis * 0.5)
                visible: chip.emphasis > 0
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.32 + (0.55 - 0.32) * chip.emphasis)
                border.width: chip.selected ? 1.5 : 0.5
                border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.selected ? 0.95 : 0.45)
            }

            Rectangle {
                visible: chip.showsHandles
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 2
                height: 18
                radius: 1
                color: Qt.rgba(1, 1, 1, chip.selected ? 0.9 : 0.7)
            }
            Rectangle {
                visible: chip.showsHandles
                x: chip.width - 6
                anchors.verticalCenter: parent.verticalCenter
                width: 2
                height: 18
                radius: 1
                color: Qt.rgba(1, 1, 1, chip.selected ? 0.9 : 0.7)
            }

            Row {
                anchors.centerIn: parent
                spacing: 4
                opacity: chip.selected ? 1 : 0.9

                Icon {
                    visible: chip.showsIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: chip.manual ? "mappin.circle.fill" : "plus.magnifyingglass"
                    size: 9
                    weight: 1.2
                    color: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "zoomChipLevel"
                    visible: chip.showsLevel
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.levelText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    visible: chip.showsLength
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.lengthText
                    font: Theme.font(9, Font.Medium)
                    color: Qt.rgba(1, 1, 1, 0.75)
                }
            }
        }
    }

    TimelinePlayhead {
        x: row.controller.playheadX
        markerHeight: 30
    }

    TimelinePointerArea {
        id: zoomArea
        objectName: "zoomArea"
        anchors.fill: parent
        resizeCursor: row.controller.zoomResizeCursor

        onPressed: (x, y, button, modifiers, timestamp) => {
            const items = row.controller.zoomPressed(x, y, button, modifiers, timestamp);
            if (items.length > 0)
                row.menu.show(items, row, x, y);
        }
        onDragged: (x, y) => row.controller.zoomDragged(x)
        onHovered: (x, y) => row.controller.zoomHovered(x)
        onReleased: (x, y, button) => {
            if (button === Qt.LeftButton)
                row.controller.zoomReleased();
        }
        onExited: row.controller.zoomExited()
    }

    // The popover is opened and closed by the controller (a double click or "Edit Zoom…" names a region);
    // closing by the user (Escape, a press outside) tells the controller.
    readonly property bool popoverWanted: controller.popoverRegionID !== ""
    onPopoverWantedChanged: {
        if (popoverWanted && !popover.opened)
            popover.open();
        else if (!popoverWanted && popover.opened)
            popover.close();
    }

    Styled.Popup {
        id: popover
        objectName: "zoomPopover"
        // Above the row, centred on it, its arrow on its bottom edge pointing at the row.
        x: (row.width - width) / 2
        y: -height - 8
        padding: 0
        modal: false
        focus: true
        closePolicy: Styled.Popup.CloseOnEscape | Styled.Popup.CloseOnPressOutside
        onClosed: row.controller.closePopover()

        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Theme.elevatedBackground
                border.width: 0.5
                border.color: Theme.strongHairline
            }
            Rectangle {
                width: 12
                height: 12
                rotation: 45
                x: (parent.width - width) / 2
                y: parent.height - height / 2 - 1
                color: Theme.elevatedBackground
                border.width: 0.5
                border.color: Theme.strongHairline
                z: -1
            }
        }

        onAboutToShow: editor.start(row.controller.popoverInitialLevel, row.controller.popoverInitialManual)

        // Its drafts start from the region's values at each opening; it shows nothing while the region is
        // not on the track.
        ZoomRegionEditPopover {
            id: editor
            objectName: "zoomRegionEditor"
            visible: row.controller.popoverRegionExists
            onUpdateLevel: level => row.controller.commitZoomLevel(level)
            onUpdateMode: manual => row.controller.commitZoomMode(manual)
            onRemove: row.controller.removePopoverRegion()
        }
    }
}
