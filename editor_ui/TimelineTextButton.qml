import QtQuick
import QtQuick.Controls.Basic
import Quorvane.App

// A text button of the timeline's toolbar: a rounded, hairline-bordered label that fills on hover, red
// when destructive, at 40 % opacity and deaf to the pointer when disabled. The whole rounded rectangle is
// the hit area.
Item {
    id: button

    property string label
    property string help
    property bool disabled: false
    property bool destructive: false
    property bool isHovering: false

    signal activated

    implicitWidth: text.implicitWidth + 20
    implicitHeight: 28
    opacity: disabled ? 0.4 : 1
    enabled: !disabled

    Accessible.role: Accessible.Button
    Accessible.name: label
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

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: button.destructive ? "#ff453a" : Theme.secondaryText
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
