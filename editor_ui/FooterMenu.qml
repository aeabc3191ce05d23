pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Controls

// One of the footer's two menus: a pill showing the icon, the current value and a chevron, opening a
// list of choices with a check mark at the current one.
Button {
    id: menuButton

    property string label
    property var items: []
    property string current
    signal chosen(string item)

    height: 32
    kind: "plain"
    radius: 12
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: help
    showsHelp: !menu.visible

    onClicked: menu.open()

    background: Rectangle {
        radius: 12
        color: Theme.subtleFill
        border.width: 0.5
        border.color: Theme.hairline
    }

    contentItem: Item {
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: menuButton.icon.name
                size: 12
                weight: 1.6
                color: Theme.primaryText
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: menuButton.label
                color: Theme.primaryText
                font.pixelSize: 12
                font.weight: Font.Medium
                maximumLineCount: 1
            }
        }
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 8
            weight: 2
            opacity: 0.6
            color: Theme.primaryText
        }
    }

    Menu {
        id: menu
        y: -implicitHeight - 4
        minimumWidth: 140
        font.pixelSize: 12
        Repeater {
            model: menuButton.items
            delegate: MenuItem {
                required property string modelData
                objectName: "menuItem-" + modelData
                text: modelData
                checkMark: modelData === menuButton.current
                onTriggered: menuButton.chosen(modelData)
            }
        }
    }
}
