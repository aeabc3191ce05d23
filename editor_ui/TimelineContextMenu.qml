import QtQuick
import QtQuick.Controls.Basic
import Quorvane.App
import Quorvane.Editor

// The timeline's context menus: built anew for each opening from the items the controller returns
// (title, symbol, enabled, separator, item identity); choosing an item hands its identity back to the
// controller, which runs the action registered for it.
Menu {
    id: menu

    required property TimelineController controller

    // Shows `items` as a context menu at (x, y) of `target`.
    function show(items, target, x, y) {
        while (menu.count > 0)
            menu.takeItem(0).destroy();
        for (const entry of items) {
            const made = entry.separator
                ? separatorComponent.createObject(null)
                : itemComponent.createObject(null, {
                    "text": entry.title,
                    "symbol": entry.symbol,
                    "itemID": entry.itemID,
                    "enabled": entry.enabled,
                    "objectName": "menuItem-" + entry.title,
                    "controller": menu.controller
                });
            menu.addItem(made);
        }
        menu.popup(target, x, y);
    }

    topPadding: 4
    bottomPadding: 4

    background: Rectangle {
        implicitWidth: 190
        radius: 8
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.strongHairline
    }

    Component {
        id: itemComponent

        MenuItem {
            id: entry

            property string symbol
            property real itemID
            property TimelineController controller

            implicitHeight: 24
            onTriggered: entry.controller.performMenuAction(entry.itemID)

            contentItem: Row {
                leftPadding: 4
                spacing: 6

                Item {
                    width: 12
                    height: 24
                    TimelineSymbol {
                        anchors.centerIn: parent
                        name: entry.symbol
                        size: 11
                        color: Theme.primaryText
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    font.pixelSize: 13
                    color: Theme.primaryText
                }
            }
            background: Rectangle {
                radius: 4
                color: entry.highlighted ? Theme.subtleFill : "transparent"
            }
            opacity: enabled ? 1 : 0.4
        }
    }

    Component {
        id: separatorComponent

        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.hairline
            }
        }
    }
}
