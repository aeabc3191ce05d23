import QtQuick
import Quorvane.Controls

// The ring around a control that the keyboard moved the focus to (Tab, Backtab): the accent colour,
// 2 wide, just outside the control's shape. A click gives no focus and draws no ring.
Rectangle {
    property real cornerRadius: 6

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    z: 100
}
