import QtQuick
import QtQuick.Controls.Basic
import Quorvane.App

// An icon button of the timeline's toolbar: a symbol centred in a 28 by 28 rounded, hairline-bordered
// square that fills on hover; at 40 % opacity and deaf to the pointer when disabled. `help` is both the
// tool tip and the accessible name.
Item {
    id: button

    property string systemImage
    property string help
    property bool disabled: false
    property bool isHovering: false

    signal activated

    implicitWidth: 28
    implicitHeight: 28
    opacity: disabled ? 0.4 : 1
    enabled: !disabled

    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: button.activated()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: button.isHovering && !button.disabled ? Theme.subtleFill : "transparent"
        border.width: 1
        border.color: Theme.hairline

        Behavior on color {
            ColorAnimation {
                duration: Theme.springDuration
                // qmllint's 6.4 type data has no easing curves; the property exists at run time.
                easing: Theme.springEasing // qmllint disable
            }
        }
    }

    TimelineSymbol {
        anchors.centerIn: parent
        name: button.systemImage
        size: 12
        color: Theme.secondaryText
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: button.isHovering = true
        onExited: button.isHovering = false
        onClicked: button.activated()
    }

    ToolTip.visible: isHovering && help.length > 0
    ToolTip.delay: 700
    ToolTip.text: help
}
