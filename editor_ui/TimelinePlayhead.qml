import QtQuick
import Quorvane.Controls

// The playhead marker: an 8 pt accent halo with a 2 pt accent line centred in it. Its left edge is placed
// by the controller; it takes no pointer input.
Item {
    id: playhead

    property real markerHeight: 44

    width: 8
    height: markerHeight
    enabled: false

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 2
        height: playhead.markerHeight - 4
        radius: 1
        color: Theme.accent
    }
}
