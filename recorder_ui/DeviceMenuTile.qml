pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import Quorvane.Controls

// A source tile that opens a pull-down menu of devices: one item per device (the chosen one checked
// while the source is on), a divider and "Off". Disabled while recording, and without devices unless the
// source is on: a source that is on can always be switched off (its menu then holds "Off" alone).
CaptureTile {
    id: deviceTile

    required property var names
    required property int checkedIndex
    property bool recording: false

    signal deviceChosen(int index)
    signal offChosen()

    enabled: !recording && (names.length > 0 || on)
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.ButtonMenu

    onClicked: menu.popup(deviceTile, 0, deviceTile.height + 4)

    Menu {
        id: menu
        objectName: deviceTile.controlID + "-menu"
        width: 200

        Instantiator {
            model: deviceTile.names
            delegate: MenuItem {
                required property int index
                required property string modelData
                text: modelData
                checkMark: index === deviceTile.checkedIndex
                onTriggered: deviceTile.deviceChosen(index)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {
            visible: deviceTile.names.length > 0
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Off"
            onTriggered: deviceTile.offChosen()
        }
    }
}
