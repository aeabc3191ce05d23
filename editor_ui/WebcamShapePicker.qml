pragma ComponentBehavior: Bound

import QtQuick
import Quorvane.Editor

// The camera overlay's three shapes side by side; the selection changes without animation.
Row {
    id: picker

    property string selection: "circle"
    signal select(string option)

    readonly property var options: [
        { option: "circle", label: "Circle" },
        { option: "rounded", label: "Rounded" },
        { option: "pill", label: "Pill" }
    ]

    spacing: 6

    Repeater {
        model: picker.options
        delegate: WebcamShapeButton {
            required property var modelData
            width: (picker.width - 2 * picker.spacing) / 3
            option: modelData.option
            text: modelData.label
            isSelected: picker.selection === modelData.option
            onClicked: picker.select(modelData.option)
        }
    }
}
