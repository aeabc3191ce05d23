import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// A continuous slider: a 4-pixel track in the control fill, filled with the accent colour up to a white
// knob. `value` shows what the owner binds to it and stays bound while the user moves the knob.
// `valueMoved` reports the user's value at most once per drawn frame (a pointer can deliver several moves
// between two frames, and the window shows one of them anyway) and at once when the knob is let go.
// Tab reaches it; the arrow keys move it by `stepSize` (a hundredth of the range unless given), also
// where the window binds those keys to shortcuts of its own. A click does not take the keyboard focus.
T.Slider {
    id: control

    property real knobSize: 14
    property real pendingValue: NaN
    readonly property bool hasPending: !isNaN(pendingValue)

    signal valueMoved(real value)

    // Reports the waiting value, if any.
    function flush() {
        if (hasPending) {
            const v = pendingValue
            pendingValue = NaN
            control.valueMoved(v)
        }
    }

    implicitWidth: 100
    implicitHeight: Math.max(18, knobSize)
    padding: 0
    // qmllint's 6.4 type data has no focus policies; the property exists at run time.
    focusPolicy: Qt.TabFocus // qmllint disable
    hoverEnabled: true
    stepSize: (to - from) / 100
    opacity: enabled ? 1 : 0.4

    onMoved: pendingValue = value
    onPressedChanged: if (!pressed) flush()
    // A focused slider keeps the arrow keys from the window's shortcuts.
    Keys.onShortcutOverride: event => {
        event.accepted = control.activeFocus && event.modifiers === Qt.NoModifier
            && (event.key === Qt.Key_Left || event.key === Qt.Key_Right
                || event.key === Qt.Key_Up || event.key === Qt.Key_Down)
    }

    // Runs only while a moved value waits for the next frame.
    FrameAnimation {
        running: control.hasPending
        onTriggered: control.flush()
    }

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 100
        implicitHeight: 4
        width: control.availableWidth
        height: 4
        radius: 2
        color: Theme.controlFill

        Rectangle {
            width: control.handle.x - control.leftPadding + control.handle.width / 2
            height: parent.height
            radius: 2
            color: Theme.accent
        }
    }

    handle: Rectangle {
        objectName: "sliderKnob"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: control.knobSize
        implicitHeight: control.knobSize
        radius: width / 2
        color: "white"
        border.width: 0.5
        border.color: Theme.hairline
    }

    FocusRing {
        visible: control.visualFocus
        cornerRadius: control.height / 2
    }
}
