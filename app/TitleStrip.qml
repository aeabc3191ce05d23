import QtQuick
import Quorvane.App

// The window's own title bar: dragging it moves the window through the window manager, and its close
// button asks the window to close (which keeps Quorvane running).
Item {
    id: strip

    // Drawn for a dark screen below (white marks) or a light one (dark marks).
    property bool dark: true
    // The elapsed time of a running recording; empty while none runs.
    property string timerText: ""

    height: 28

    DragHandler {
        target: null
        onActiveChanged: if (active) strip.Window.window.startSystemMove()
    }

    Rectangle {
        id: closeButton
        objectName: "closeButton"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        radius: 6
        color: closeArea.containsMouse ? "#ff5f57" : (strip.dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.18))

        Accessible.role: Accessible.Button
        Accessible.name: "Close"

        MouseArea {
            id: closeArea
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            onClicked: strip.Window.window.close()
        }
    }

    Text {
        objectName: "titleTimer"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.timerText !== ""
        text: strip.timerText
        color: strip.dark ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.75)
        font: Theme.font(12, Font.Medium)
    }
}
