import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The layout tab of the inspector. Writes every change through the model's look; keeps none itself.
// Padding and shadow are shown as percentages, the corner radius in pixels of the display video.
Column {
    id: tab

    required property EditorViewModel viewModel
    required property LookEditor look

    readonly property EditorPresentation presentation: viewModel.presentation
    // The shorter side of the display video (at least 1) and the largest radius in its pixels.
    readonly property real shorterSide: tab.presentation.displayShorterSide
    readonly property real largestRadius: 0.04 * shorterSide
    readonly property bool noBackground: presentation.backgroundStyle === "None"

    spacing: 14

    EditorInspectorGroup {
        width: tab.width
        title: "Aspect Ratio"
        AspectRatioGrid {
            objectName: "aspectRatioGrid"
            width: tab.width
            gridColumns: 3
            selected: tab.presentation.canvasAspectRatio
            onSelect: aspect => tab.presentation.setCanvasAspectRatio(aspect)
        }
    }

    EditorInspectorGroup {
        width: tab.width
        title: "Inset padding"
        EditorValueSlider {
            width: tab.width
            title: "All sides"
            valueText: tab.look.fixed(tab.presentation.backgroundPadding * 100, 0) + "%"
            Slider {
                objectName: "paddingSlider"
                width: parent.width
                Accessible.name: "All sides"
                from: 0
                to: 20
                value: tab.presentation.backgroundPadding * 100
                enabled: !tab.noBackground
                onValueMoved: v => tab.presentation.setBackgroundPadding(v / 100)
            }
        }
    }

    EditorInspectorGroup {
        width: tab.width
        title: "Corner radius"
        EditorValueSlider {
            width: tab.width
            title: "Radius"
            valueText: tab.look.fixed(tab.presentation.screenCornerRadius * tab.shorterSide, 0) + " px"
            Slider {
                objectName: "radiusSlider"
                width: parent.width
                Accessible.name: "Radius"
                from: 0
                to: tab.largestRadius
                value: tab.presentation.screenCornerRadius * tab.shorterSide
                enabled: !tab.noBackground
                onValueMoved: v => tab.presentation.setScreenCornerRadius(v / tab.shorterSide)
            }
        }
        CornerRadiusPresetStrip {
            objectName: "cornerPresets"
            width: tab.width
            look: tab.look
            presets: [0, 0.005, 0.012, 0.018, 0.028, 0.04]
            selected: tab.presentation.screenCornerRadius
            enabled: !tab.noBackground
            onSelect: preset => tab.presentation.setScreenCornerRadius(preset)
        }
    }

    EditorInspectorGroup {
        width: tab.width
        title: "Shadow"
        EditorValueSlider {
            width: tab.width
            title: "Intensity"
            valueText: tab.look.fixed(tab.presentation.backgroundShadowDepth * 100, 0) + "%"
            Slider {
                objectName: "shadowSlider"
                width: parent.width
                Accessible.name: "Intensity"
                from: 0
                to: 100
                value: tab.presentation.backgroundShadowDepth * 100
                enabled: !tab.noBackground
                onValueMoved: v => tab.presentation.setBackgroundShadowDepth(v / 100)
            }
        }
    }
}
