import QtQuick
import Quorvane.Controls

// What a Button shows by default: its icon and its title side by side, centred, in one colour.
Item {
    id: label

    property string text
    property string iconName
    property real iconSize: 12
    property real iconWeight: 1.5
    property color color
    property font font
    property real spacing: 6
    // The icon after the title instead of before it (a link says where it goes).
    property bool iconAfterText: false

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: label.spacing
        LayoutMirroring.enabled: label.iconAfterText

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: label.iconName !== ""
            name: label.iconName
            size: label.iconSize
            weight: label.iconWeight
            color: label.color
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: label.text !== ""
            text: label.text
            font: label.font
            color: label.color
        }
    }
}
