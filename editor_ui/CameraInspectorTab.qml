import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The camera tab of the inspector. Writes every change through the model's look; keeps none itself.
// With the overlay off, its shape and position stay visible but disabled.
Column {
    id: tab

    required property EditorViewModel viewModel
    required property LookEditor look

    readonly property EditorPresentation presentation: viewModel.presentation
    readonly property bool overlayShown: presentation.webcamOverlayEnabled

    spacing: 14

    EditorInspectorGroup {
        width: tab.width
        title: "Visibility"
        InspectorToggleRow {
            id: showCameraToggle
            objectName: "showCameraToggle"
            width: tab.width
            title: "Show Camera"
            isOn: tab.presentation.webcamOverlayEnabled
            onToggled: on => { tab.presentation.setWebcamOverlayEnabled(on); showCameraToggle.isOn = Qt.binding(() => tab.presentation.webcamOverlayEnabled) }
        }
    }

    EditorInspectorGroup {
        objectName: "cameraShapeGroup"
        width: tab.width
        title: "Shape"
        enabled: tab.overlayShown
        opacity: enabled ? 1 : 0.4
        WebcamShapePicker {
            objectName: "webcamShapePicker"
            width: tab.width
            selection: tab.presentation.shownWebcamShape
            onSelect: option => tab.presentation.setWebcamShape(option)
        }
        EditorValueSlider {
            width: tab.width
            title: "Roundness"
            valueText: tab.look.fixed(tab.presentation.webcamRoundness * 100, 0) + "%"
            Slider {
                objectName: "roundnessSlider"
                width: parent.width
                Accessible.name: "Roundness"
                from: 0
                to: 1
                value: tab.presentation.webcamRoundness
                onValueMoved: v => tab.presentation.setWebcamRoundness(v)
            }
        }
        EditorValueSlider {
            width: tab.width
            title: "Size"
            valueText: tab.look.fixed(tab.presentation.webcamSize * 100, 0) + "%"
            Slider {
                objectName: "webcamSizeSlider"
                width: parent.width
                Accessible.name: "Size"
                from: 0.12
                to: 0.5
                value: tab.presentation.webcamSize
                onValueMoved: v => tab.presentation.setWebcamSize(v)
            }
        }
    }

    EditorInspectorGroup {
        objectName: "cameraPositionGroup"
        width: tab.width
        title: "Position"
        enabled: tab.overlayShown
        opacity: enabled ? 1 : 0.4
        WebcamPositionPicker {
            objectName: "webcamPositionPicker"
            width: tab.width
            selected: tab.presentation.webcamAnchor
            chipWidth: 30
            chipHeight: 22
            edgeInset: 10
            onSelect: anchor => tab.presentation.setWebcamAnchor(anchor)
        }
    }
}
