import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// One tab of the inspector's icon rail.
Button {
    id: button

    property string tab
    property bool isSelected: false
    property real rowHeight: 44

    objectName: "railButton-" + tab
    height: rowHeight
    kind: "plain"
    radius: 8
    help: text
    Accessible.role: Accessible.PageTab
    Accessible.selected: isSelected

    background: Rectangle {
        radius: 8
        color: button.isSelected ? Theme.accentMuted : (button.hovered ? Theme.subtleFill : "transparent")
        border.width: 0.5
        border.color: button.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.32)
                                        : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.springDuration; easing: Theme.springEasing } } // qmllint disable
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.icon.name
            size: 17
            weight: 1.6
            color: button.isSelected ? Theme.accent
                                     : (button.hovered ? Theme.primaryText : Theme.secondaryText)
        }
    }
}
