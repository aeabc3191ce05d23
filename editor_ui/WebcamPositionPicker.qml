pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The camera overlay's nine places on a 16:9 stand-in of the canvas; the chips keep their size and the
// spaces between them take the rest. No hover effect, no animation.
Item {
    id: picker

    property string selected: "bottomRight"
    property real chipWidth: 30
    property real chipHeight: 22
    property real edgeInset: 10
    signal select(string anchor)

    readonly property var rows: [
        [{ anchor: "topLeft", label: "Top left" }, { anchor: "topCenter", label: "Top center" },
         { anchor: "topRight", label: "Top right" }],
        [{ anchor: "middleLeft", label: "Middle left" }, { anchor: "middleCenter", label: "Center" },
         { anchor: "middleRight", label: "Middle right" }],
        [{ anchor: "bottomLeft", label: "Bottom left" }, { anchor: "bottomCenter", label: "Bottom center" },
         { anchor: "bottomRight", label: "Bottom right" }]
    ]

    // Fitted into the space offered at 16:9: it shrinks rather than crops.
    readonly property real panelWidth: Math.min(width, height > 0 ? height * 16 / 9 : width)
    implicitHeight: width * 9 / 16

    Rectangle {
        id: panel
        objectName: "positionPanel"
        anchors.centerIn: parent
        width: picker.panelWidth
        height: picker.panelWidth * 9 / 16
        radius: 6
        color: Theme.background
        border.width: 1
        border.color: Theme.hairline

        Repeater {
            model: 9
            delegate: Button {
                id: chip
                required property int index
                readonly property var entry: picker.rows[Math.floor(index / 3)][index % 3]
                readonly property bool isSelected: picker.selected === entry.anchor
                objectName: "positionChip-" + entry.anchor
                width: picker.chipWidth
                height: picker.chipHeight
                x: picker.edgeInset + (index % 3) * (panel.width - 2 * picker.edgeInset - width) / 2
                y: picker.edgeInset + Math.floor(index / 3) * (panel.height - 2 * picker.edgeInset - height) / 2
                kind: "plain"
                radius: 4
                Accessible.name: entry.label
                Accessible.selected: isSelected
                background: Rectangle {
                    radius: 4
                    color: chip.isSelected ? Theme.accent : Theme.recessedBackground
                    border.width: 1
                    border.color: chip.isSelected ? Theme.accent : Theme.hairline
                }
                onClicked: picker.select(chip.entry.anchor)
            }
        }
    }
}
