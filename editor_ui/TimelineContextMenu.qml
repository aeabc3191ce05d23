import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The timeline's context menus: built anew for each opening from the rows the controller returns
// (title, symbol, enabled, separator, action and argument); choosing a row hands its action and argument
// back to the controller, which does what they say.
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
                    "rowAction": entry.action,
                    "argument": entry.argument,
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
            property int rowAction
            property string argument
            property TimelineController controller

            icon.name: symbol
            onTriggered: entry.controller.chooseMenuRow(entry.rowAction, entry.argument)
        }
    }

    Component {
        id: separatorComponent

        MenuSeparator {}
    }
}
