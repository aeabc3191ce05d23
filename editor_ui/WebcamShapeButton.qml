import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// One camera overlay shape; the selected one is drawn inverted.
Button {
    id: button

    property string option
    property bool isSelected: false

    objectName: "shapeButton-" + option
    height: 28
    kind: "plain"
    radius: 6
    Accessible.selected: isSelected

    background: Rectangle {
        radius: 6
        color: button.isSelected ? Theme.primaryText : Theme.background
        border.width: 1
        border.color: Theme.hairline
    }
    contentItem: Item {
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: button.text
            color: button.isSelected ? Theme.background : Theme.secondaryText
            font.pixelSize: 12
            font.weight: button.isSelected ? Font.DemiBold : Font.Medium
        }
    }
}
