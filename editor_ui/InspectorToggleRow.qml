import QtQuick
import Quorvane.Editor

// A titled switch row. Flipping the switch writes `isOn` (and says so through `toggled`); nothing else.
Item {
    id: row

    property string title
    property bool isOn: false
    signal toggled(bool on)

    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: EditorTheme.secondaryText
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    // A small switch: the track in the accent colour when on, the knob sliding to that side.
    Rectangle {
        id: toggle
        objectName: "toggleSwitch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 26
        implicitHeight: 15
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: row.isOn ? EditorTheme.accent : EditorTheme.controlFill
        border.width: 0.5
        border.color: EditorTheme.hairline
        Accessible.role: Accessible.CheckBox
        Accessible.name: row.title
        Accessible.checked: row.isOn

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            x: row.isOn ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
        }

        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: {
                row.isOn = !row.isOn
                row.toggled(row.isOn)
            }
        }
    }
}
