import QtQuick
import QtQuick.Controls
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

    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        scale: 0.75
        checked: row.isOn
        Accessible.name: row.title
        onToggled: {
            row.isOn = checked
            row.toggled(checked)
        }
    }
}
