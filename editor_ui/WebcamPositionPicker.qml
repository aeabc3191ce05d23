pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor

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
        color: EditorTheme.background
        border.width: 1
        border.color: EditorTheme.hairline

        Repeater {
            model: 9
            delegate: Rectangle {
                id: chip
                required property int index
                readonly property var entry: picker.rows[Math.floor(index / 3)][index % 3]
                readonly property bool isSelected: picker.selected === entry.anchor
                objectName: "positionChip-" + entry.anchor
                width: picker.chipWidth
                height: picker.chipHeight
                x: picker.edgeInset + (index % 3) * (panel.width - 2 * picker.edgeInset - width) / 2
                y: picker.edgeInset + Math.floor(index / 3) * (panel.height - 2 * picker.edgeInset - height) / 2
                radius: 4
                color: isSelected ? EditorTheme.accent : EditorTheme.recessedBackground
                border.width: 1
                border.color: isSelected ? EditorTheme.accent : EditorTheme.hairline
                Accessible.role: Accessible.Button
                Accessible.name: entry.label
                MouseArea {
                    anchors.fill: parent
                    onClicked: picker.select(chip.entry.anchor)
                }
            }
        }
    }
}
