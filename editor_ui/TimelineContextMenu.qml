import QtQuick
import Quorvane.Editor
import Quorvane.Controls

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

    minimumWidth: 190

    Component {
        id: itemComponent

        MenuItem {
            id: entry

            property string symbol
            property real itemID
            property TimelineController controller

            icon.name: symbol
            onTriggered: entry.controller.performMenuAction(entry.itemID)
        }
    }

    Component {
        id: separatorComponent

        MenuSeparator {}
    }
}
