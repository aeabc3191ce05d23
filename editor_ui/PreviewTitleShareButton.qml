import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// The top bar's share control: light on dark, reading "Sharing…" while the clip renders or uploads.
Rectangle {
    id: button
    objectName: "shareButton"

    required property PreviewViewModel viewModel
    readonly property bool isHovering: area.containsMouse

    width: content.implicitWidth + 24
    height: 28
    radius: 6
    color: EditorTheme.primaryText
    enabled: viewModel.canShare
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: "Share"

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        EditorSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "square.and.arrow.up"
            size: 12
            weight: 1.6
            color: EditorTheme.background
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.viewModel.shareTitle
            color: EditorTheme.background
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Qt.rgba(1, 1, 1, button.isHovering ? 0.08 : 0)
        Behavior on color { ColorAnimation { duration: EditorTheme.springDuration; easing: EditorTheme.springEasing } } // qmllint disable
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.viewModel.share()
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: button.viewModel.shareTitle
}
