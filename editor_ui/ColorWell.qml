import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// A labelled colour well: the colour in a small rounded box that opens our picker below it. Every change
// made in the picker is reported through `picked`.
Item {
    id: well

    required property LookEditor look
    property string title
    property color colour: "black"
    signal picked(color colour)

    implicitHeight: 24

    Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: well.title
        color: Theme.primaryText
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    Button {
        id: box
        objectName: "colorWell-" + well.title
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 22
        kind: "plain"
        radius: 5
        Accessible.name: well.title
        background: Rectangle {
            radius: 5
            color: Theme.controlFill
            border.width: 0.5
            border.color: Theme.hairline
            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: 3
                color: well.colour
            }
        }
        onClicked: popup.opened ? popup.close() : popup.open()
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
