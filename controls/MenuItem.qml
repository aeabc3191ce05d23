import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// One entry of a Menu: an optional icon (`icon.name`) or a check mark (`checkMark`) in a narrow column
// before its text, and an arrow after it when it opens a submenu; highlighted under the pointer and while
// the keyboard is on it; faded when disabled. Return chooses it as Space and a click do (an entry with a
// submenu opens it, as the Right arrow does).
T.MenuItem {
    id: control

    // Whether the entry shows the check mark of the current choice. (Not `checked`: choosing an entry
    // must not flip what the owner says is current.)
    property bool checkMark: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    leftPadding: 4
    rightPadding: subMenu ? 24 : 12
    spacing: 6
    opacity: enabled ? 1 : 0.4
    icon.width: 11
    icon.height: 11

    Accessible.checkable: checkMark
    Accessible.checked: checkMark

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Row {
        spacing: control.spacing

        Item {
            width: 12
            height: 24

            Icon {
                anchors.centerIn: parent
                visible: control.checkMark || control.icon.name !== ""
                name: control.checkMark ? "checkmark" : control.icon.name
                size: control.checkMark ? 12 : control.icon.width
                color: Theme.primaryText
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: Theme.primaryText
        }
    }

    arrow: Icon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        name: "chevron.down"
        rotation: -90
        size: 9
        color: Theme.secondaryText
    }

    background: Rectangle {
        implicitHeight: 24
        radius: 4
        color: control.highlighted ? Theme.subtleFill : "transparent"
    }
}
