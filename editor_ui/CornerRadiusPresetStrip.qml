pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor

// The corner radius presets as six buttons sharing the row, each with a glyph of its corner.
Row {
    id: strip

    property var presets: []
    property real selected: 0
    property bool disabled: false
    property PreviewLookEditor look
    signal select(real preset)

    spacing: 4
    opacity: disabled ? 0.4 : 1
    enabled: !disabled

    Repeater {
        model: strip.presets
        delegate: Rectangle {
            id: button
            required property var modelData
            required property int index
            readonly property real preset: modelData
            readonly property bool isSelected: strip.look ? strip.look.cornerPresetSelected(preset, strip.selected) : false
            objectName: "cornerPreset-" + index
            width: (strip.width - (strip.presets.length - 1) * strip.spacing) / strip.presets.length
            height: 32
            radius: 5
            color: EditorTheme.background
            border.width: isSelected ? 2 : 1
            border.color: isSelected ? EditorTheme.accent : EditorTheme.hairline
            Accessible.role: Accessible.Button
            Accessible.name: strip.look ? strip.look.fixed(preset * 100, 1) + "% corner radius" : ""

            Rectangle {
                anchors.centerIn: parent
                width: 16
                height: 16
                color: "transparent"
                radius: Math.max(0, button.preset / 0.04 * 6)
                border.width: 1.5
                border.color: EditorTheme.secondaryText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: strip.select(button.preset)
            }
        }
    }
}
