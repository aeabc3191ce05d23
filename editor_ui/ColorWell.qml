import QtQuick
import Quorvane.Editor

// A labelled colour well: the colour in a small rounded box that opens our picker below it. Every change
// made in the picker is reported through `picked`.
Item {
    id: well

    required property PreviewLookEditor look
    property string title
    property color colour: "black"
    signal picked(color colour)

    implicitHeight: 24

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: well.title
        color: EditorTheme.primaryText
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    Rectangle {
        id: box
        objectName: "colorWell-" + well.title
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 22
        radius: 5
        color: EditorTheme.controlFill
        border.width: 0.5
        border.color: EditorTheme.hairline
        Accessible.role: Accessible.Button
        Accessible.name: well.title
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 3
            color: well.colour
        }
        MouseArea {
            anchors.fill: parent
            onClicked: popup.opened ? popup.close() : popup.open()
        }
    }

    ColorPickerPopup {
        id: popup
        look: well.look
        parent: box
        x: box.width - width
        y: box.height + 6
        colour: well.colour
        onPicked: c => well.picked(c)
    }

    // The picker is part of the editor that hosts this well: it goes when the editor goes.
    Component.onDestruction: popup.close()
}
