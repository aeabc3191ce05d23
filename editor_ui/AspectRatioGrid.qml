pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor

// The canvas aspect ratios as a grid of cells, in the order Original, 16:9, 4:3, 1:1, 9:16, 3:4.
Grid {
    id: grid

    property string selected: "original"
    property int gridColumns: 3
    signal select(string aspect)

    readonly property var aspects: [
        { aspect: "original", label: "Original", ratio: 0 },
        { aspect: "wide", label: "16:9", ratio: 16 / 9 },
        { aspect: "classic", label: "4:3", ratio: 4 / 3 },
        { aspect: "square", label: "1:1", ratio: 1 },
        { aspect: "vertical", label: "9:16", ratio: 9 / 16 },
        { aspect: "tall", label: "3:4", ratio: 3 / 4 }
    ]

    columns: gridColumns
    rowSpacing: 8
    columnSpacing: 8

    Repeater {
        model: grid.aspects
        delegate: AspectRatioCell {
            required property var modelData
            width: (grid.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns
            aspect: modelData.aspect
            text: modelData.label
            ratio: modelData.ratio
            isSelected: grid.selected === modelData.aspect
            onClicked: grid.select(modelData.aspect)
        }
    }
}
