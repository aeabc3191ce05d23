import QtQuick
import Quorvane.Editor

// A continuous slider of the inspector. It shows `value` (the model's, clamped onto the track for the
// knob only) and reports the dragged value through `moved`, at most once per drawn frame: the pointer can
// deliver several moves between two frames, and the preview shows one of them anyway. Releasing the knob
// reports the last value at once.
Item {
    id: slider

    property real from: 0
    property real to: 1
    property real value: 0
    signal moved(real value)

    readonly property real position: to > from ? Math.max(0, Math.min(1, (value - from) / (to - from))) : 0
    property real pendingValue: NaN
    readonly property bool hasPending: !isNaN(pendingValue)

    function flush() {
        if (hasPending) {
            const v = pendingValue
            pendingValue = NaN
            slider.moved(v)
        }
    }
    function valueAt(x) {
        const usable = Math.max(1, width - knob.width)
        const p = Math.max(0, Math.min(1, (x - knob.width / 2) / usable))
        return from + p * (to - from)
    }

    implicitHeight: 18
    width: parent ? parent.width : 100
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Slider

    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 4
        radius: 2
        color: EditorTheme.controlFill
        Rectangle {
            width: knob.x + knob.width / 2
            height: parent.height
            radius: 2
            color: EditorTheme.accent
        }
    }

    Rectangle {
        id: knob
        objectName: "sliderKnob"
        width: 14
        height: 14
        radius: 7
        anchors.verticalCenter: parent.verticalCenter
        x: slider.position * (slider.width - width)
        color: "white"
        border.width: 0.5
        border.color: EditorTheme.hairline
    }

    // Runs only while a dragged value waits for the next frame.
    FrameAnimation {
        running: slider.hasPending
        onTriggered: slider.flush()
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => { slider.pendingValue = slider.valueAt(mouse.x) }
        onPositionChanged: mouse => { if (pressed) slider.pendingValue = slider.valueAt(mouse.x) }
        onReleased: slider.flush()
        onCanceled: slider.flush()
    }
}
