import QtQuick
import Quorvane.Controls

// A Menu drawn from rows in the form the application's menu model hands to QML (maps of title, symbol,
// enabled, checked, separator, action, argument and submenu), built anew each time it is filled. Rows
// with a submenu open one of their own; choosing any other row says so through chosen() with the row's
// action and argument, and the owner does what they say. Each entry is named "menuItem-" and its title.
Menu {
    id: menu

    signal chosen(int action, string argument)

    // Fills the menu with `rows` and opens it at (x, y) of `target`.
    function show(rows, target, x, y) {
        menu.fill(rows);
        menu.popup(target, x, y);
    }

    // Replaces the menu's entries with `rows`.
    function fill(rows) {
        menu.fillMenu(menu, rows);
    }

    function fillMenu(into, rows) {
        while (into.count > 0) {
            const old = into.itemAt(0);
            if (old.subMenu)
                into.removeMenu(old.subMenu);
            else
                into.removeItem(old);
        }
        for (const row of rows) {
            if (row.separator) {
                into.addItem(separatorComponent.createObject(into.contentItem));
            } else if (row.submenu && row.submenu.length > 0) {
                const submenu = submenuComponent.createObject(into, { "title": row.title });
                menu.fillMenu(submenu, row.submenu);
                into.addMenu(submenu);
                const opener = into.itemAt(into.count - 1);
                opener.objectName = "menuItem-" + row.title;
                opener.enabled = row.enabled;
            } else {
                const item = itemComponent.createObject(into.contentItem, {
                    "text": row.title,
                    "symbol": row.symbol,
                    "checkMark": row.checked === true,
                    "enabled": row.enabled,
                    "objectName": "menuItem-" + row.title
                });
                item.triggered.connect(() => menu.chosen(row.action, row.argument));
                into.addItem(item);
            }
        }
    }

    Component {
        id: itemComponent

        MenuItem {
            property string symbol

            icon.name: symbol
        }
    }

    Component {
        id: separatorComponent

        MenuSeparator {}
    }

    Component {
        id: submenuComponent

        Menu {}
    }
}
