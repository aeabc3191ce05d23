import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// A small switch: the track in the accent colour while on, the knob on that side. Tab reaches it, Space
// or Return flips it; a click does not take the keyboard focus. The pointer may miss it by 4 pixels on
// every side. Name it for accessibility (`Accessible.name`) where no text says what it switches.
T.Switch {
    id: control

    implicitWidth: 26
    implicitHeight: 15
    padding: 0
    // qmllint's 6.4 type data has no focus policies; the property exists at run time.
    focusPolicy: Qt.TabFocus // qmllint disable
    hoverEnabled: true

    Accessible.onPressAction: control.flip()
    Keys.onReturnPressed: control.flip()
    Keys.onEnterPressed: control.flip()
    // A focused switch keeps Space and Return from the window's shortcuts.
    Keys.onShortcutOverride: event => {
        event.accepted = control.activeFocus && event.modifiers === Qt.NoModifier
            && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }

    // Flips it as a click does.
    function flip() {
        toggle()
        toggled()
        clicked()
    }

    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= -4 && point.y >= -4 && point.x <= control.width + 4 && point.y <= control.height + 4
        }
    }

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.controlFill
        border.width: 0.5
        border.color: Theme.hairline

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
        }
    }
    contentItem: Item {}

    FocusRing {
        visible: control.visualFocus
        cornerRadius: control.height / 2
    }
}
