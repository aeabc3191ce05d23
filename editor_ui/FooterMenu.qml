pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// One of the footer's two menus: a pill showing the symbol, the current value and a chevron, opening a
// list of choices with a check mark at the current one.
Rectangle {
    id: menuButton

    property string symbol
    property string label
    property string helpText
    property var items: []
    property string current
    signal chosen(string item)

    height: 32
    radius: 12
    color: EditorTheme.subtleFill
    border.width: 0.5
    border.color: EditorTheme.hairline
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: helpText

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        EditorSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: menuButton.symbol
            size: 12
            weight: 1.6
            color: EditorTheme.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: menuButton.label
            color: EditorTheme.primaryText
            font.pixelSize: 12
            font.weight: Font.Medium
            maximumLineCount: 1
        }
    }
    EditorSymbol {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.down"
        size: 8
        weight: 2
        opacity: 0.6
        color: EditorTheme.primaryText
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: menu.open()
    }

    ToolTip.visible: area.containsMouse && !menu.visible
    ToolTip.delay: 600
    ToolTip.text: helpText

    Menu {
        id: menu
        y: -implicitHeight - 4
        Repeater {
            model: menuButton.items
            delegate: MenuItem {
                id: entry
                required property string modelData
                objectName: "menuItem-" + modelData
                text: modelData
                contentItem: Row {
                    spacing: 6
                    leftPadding: 4
                    Item {
                        width: 12
                        height: 12
                        anchors.verticalCenter: parent.verticalCenter
                        EditorSymbol {
                            visible: entry.modelData === menuButton.current
                            name: "checkmark"
                            size: 12
                            color: EditorTheme.primaryText
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData
                        color: EditorTheme.primaryText
                        font.pixelSize: 12
                    }
                }
                background: Rectangle {
                    color: entry.highlighted ? EditorTheme.subtleFill : "transparent"
                    radius: 6
                }
                onTriggered: menuButton.chosen(entry.modelData)
            }
        }
        background: Rectangle {
            implicitWidth: 140
            radius: 8
            color: EditorTheme.elevatedBackground
            border.width: 0.5
            border.color: EditorTheme.hairline
        }
    }
}
