pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The corner radius presets as six buttons sharing the row, each with a glyph of its corner.
Row {
    id: strip

    property var presets: []
    property real selected: 0
    property LookEditor look
    signal select(real preset)

    spacing: 4
    // The strip fades as a whole, its buttons with it.
    opacity: enabled ? 1 : 0.4

    Repeater {
        model: strip.presets
        delegate: Button {
            id: button
            required property var modelData
            required property int index
            readonly property real preset: modelData
            readonly property bool isSelected: strip.look ? strip.look.cornerPresetSelected(preset, strip.selected) : false
            objectName: "cornerPreset-" + index
            width: (strip.width - (strip.presets.length - 1) * strip.spacing) / strip.presets.length
            height: 32
            kind: "plain"
            radius: 5
            Accessible.name: strip.look ? strip.look.fixed(preset * 100, 1) + "% corner radius" : ""
            Accessible.selected: isSelected
            background: Rectangle {
                radius: 5
                color: Theme.background
                border.width: button.isSelected ? 2 : 1
                border.color: button.isSelected ? Theme.accent : Theme.hairline
            }
            contentItem: Item {
                Rectangle {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    color: "transparent"
                    radius: Math.max(0, button.preset / 0.04 * 6)
                    border.width: 1.5
                    border.color: Theme.secondaryText
                }
            }
            onClicked: strip.select(button.preset)
        }
    }
}
