import QtQuick
import Quorvane.Editor

// One camera overlay shape; the selected one is drawn inverted.
Rectangle {
    id: button

    property string option
    property string label
    property bool isSelected: false
    signal activated()

    objectName: "shapeButton-" + option
    height: 28
    radius: 6
    color: isSelected ? EditorTheme.primaryText : EditorTheme.background
    border.width: 1
    border.color: EditorTheme.hairline

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: isSelected

    Text {
        anchors.centerIn: parent
        text: button.label
        color: button.isSelected ? EditorTheme.background : EditorTheme.secondaryText
        font.pixelSize: 12
        font.weight: button.isSelected ? Font.DemiBold : Font.Medium
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.activated()
    }
}
