import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// The top bar's discard control: a red trash can that asks before the recording is thrown away.
Rectangle {
    id: button
    objectName: "discardButton"

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow

    readonly property color baseFill: Qt.rgba(1, 69 / 255, 58 / 255, 0.10)
    readonly property color hoverFill: Qt.rgba(1, 69 / 255, 58 / 255, 0.18)
    readonly property color baseForeground: Qt.rgba(1, 138 / 255, 128 / 255, 1)
    readonly property color hoverForeground: Qt.rgba(1, 170 / 255, 160 / 255, 1)
    readonly property bool isHovering: area.containsMouse

    width: 32
    height: 32
    radius: 6
    enabled: viewModel.canDiscard
    opacity: enabled ? 1 : 0.4
    color: isHovering ? hoverFill : baseFill
    Behavior on color { ColorAnimation { duration: EditorTheme.springDuration; easing: EditorTheme.springEasing } } // qmllint disable

    Accessible.role: Accessible.Button
    Accessible.name: "Discard recording"

    EditorSymbol {
        anchors.centerIn: parent
        name: "trash"
        size: 13
        weight: 1.6
        color: button.isHovering ? button.hoverForeground : button.baseForeground
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.editorWindow.requestDiscard()
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: "Discard recording"
}
