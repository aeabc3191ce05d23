import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The timeline's context menus: built anew for each opening from the rows the controller returns;
// choosing a row hands its action and argument back to the controller, which does what they say.
RowMenu {
    id: menu

    required property TimelineController controller

    minimumWidth: 190
    onChosen: (action, argument) => menu.controller.chooseMenuRow(action, argument)
}
