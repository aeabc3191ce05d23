import QtQuick
import Quorvane.Editor

// A small push button of the inspector: an optional symbol and a title on the control fill.
Rectangle {
    id: button

    property string title
    property string symbol
    property bool prominent: false
    property bool destructive: false
    signal clicked()

    implicitWidth: content.implicitWidth + 20
    implicitHeight: 24
    radius: 6
    color: destructive ? Qt.rgba(1, 69 / 255, 58 / 255, area.containsMouse ? 0.9 : 0.8)
         : prominent ? EditorTheme.accent
         : (area.containsMouse ? EditorTheme.subtleFill : EditorTheme.controlFill)
    border.width: 0.5
    border.color: EditorTheme.hairline
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: title

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        EditorSymbol {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: 12
            color: EditorTheme.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            color: EditorTheme.primaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
