import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The panel that edits one zoom region: its level (committed when the slider is released) and its mode
// (committed on every change of the picker), or deletes it. The values being edited are drafts that
// start from the region's values when the panel is made and then follow only the user's input.
Column {
    id: popover

    property real draftZoomLevel: 2
    property bool draftManual: false

    signal updateLevel(real level)
    signal updateMode(bool manual)
    signal remove

    // Every change of the picker commits at once.
    function chooseMode(manual: bool) {
        if (draftManual !== manual) {
            draftManual = manual;
            updateMode(manual);
        }
    }

    // Sets the drafts to the region's values (the host calls it when the panel opens).
    function start(level: real, manual: bool) {
        draftZoomLevel = level;
        draftManual = manual;
    }

    width: 240
    padding: 14
    spacing: 12

    Item {
        width: popover.width - 28
        height: levelTitle.implicitHeight

        Text {
            textFormat: Text.PlainText
            id: levelTitle
            text: "Zoom level"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            textFormat: Text.PlainText
            objectName: "zoomLevelText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: TimelineFormat.popoverLevel(popover.draftZoomLevel)
            font: Theme.font(12, Font.Medium)
            color: Theme.secondaryText
        }
    }

    Slider {
        id: levelSlider
        objectName: "zoomLevelSlider"
        width: popover.width - 28
        from: 1.1
        to: 5.0
        stepSize: 0.1
        snapMode: Slider.SnapAlways
        value: popover.draftZoomLevel
        Accessible.name: levelTitle.text
        // Written only on the user's own movement; letting go of the knob commits the draft as it is, and
        // so does each step of the arrow keys.
        onMoved: {
            popover.draftZoomLevel = Math.round(value * 10) / 10
            if (!pressed)
                popover.updateLevel(popover.draftZoomLevel)
        }
        onPressedChanged: if (!pressed) popover.updateLevel(popover.draftZoomLevel)
    }

    Text {
        textFormat: Text.PlainText
        text: "Mode"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }

    Row {
        id: picker
        objectName: "zoomModePicker"
        width: popover.width - 28
        height: 24

        TimelineModeSegment {
            objectName: "zoomMode-Follow cursor"
            width: picker.width / 2
            height: picker.height
            text: "Follow cursor"
            chosen: !popover.draftManual
            onClicked: popover.chooseMode(false)
        }
        TimelineModeSegment {
            objectName: "zoomMode-Fixed point"
            width: picker.width / 2
            height: picker.height
            text: "Fixed point"
            chosen: popover.draftManual
            onClicked: popover.chooseMode(true)
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "pinHint"
        visible: popover.draftManual
        width: popover.width - 28
        wrapMode: Text.WordWrap
        text: "Drag the pin on the preview to set the target."
        font.pixelSize: 11
        color: Theme.secondaryText
    }

    Rectangle {
        width: popover.width - 28
        height: 1
        color: Theme.hairline
    }

    Button {
        objectName: "deleteRangeButton"
        height: 20
        kind: "plain"
        text: "Delete range"
        icon.name: "trash"
        foreground: Theme.destructive
        onClicked: popover.remove()
    }
}
