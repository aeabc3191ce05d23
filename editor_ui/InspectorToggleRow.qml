import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// A titled switch row. Flipping the switch writes `isOn` (and says so through `toggled`); nothing else.
Item {
    id: row

    property string title
    property bool isOn: false
    signal toggled(bool on)

    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: Theme.secondaryText
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    Switch {
        id: toggle
        objectName: "toggleSwitch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.isOn
        Accessible.name: row.title
        onToggled: {
            row.isOn = toggle.checked
            row.toggled(row.isOn)
        }
    }
}
