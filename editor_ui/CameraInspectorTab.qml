import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The camera tab of the inspector. Writes every change through the model's look; keeps none itself.
// With the overlay off, its shape and position stay visible but disabled.
Column {
    id: tab

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow

    readonly property PreviewPresentation presentation: viewModel.presentation
    readonly property bool overlayShown: presentation.webcamOverlayEnabled

    PreviewLookEditor {
        id: tabLook
        viewModel: tab.viewModel
    }

    spacing: 14

    PreviewInspectorGroup {
        width: tab.width
        title: "Visibility"
        InspectorToggleRow {
            id: showCameraToggle
            objectName: "showCameraToggle"
            width: tab.width
            title: "Show Camera"
            isOn: tab.presentation.webcamOverlayEnabled
            onToggled: on => { tabLook.setWebcamOverlayEnabled(on); showCameraToggle.isOn = Qt.binding(() => tab.presentation.webcamOverlayEnabled) }
        }
    }

    PreviewInspectorGroup {
        objectName: "cameraShapeGroup"
        width: tab.width
        title: "Shape"
        enabled: tab.overlayShown
        opacity: enabled ? 1 : 0.4
        WebcamShapePicker {
            objectName: "webcamShapePicker"
            width: tab.width
            selection: tabLook.shownWebcamShape
            onSelect: option => tabLook.setWebcamShape(option)
        }
        PreviewValueSlider {
            width: tab.width
            title: "Roundness"
            valueText: tabLook.fixed(tab.presentation.webcamRoundness * 100, 0) + "%"
            Slider {
                objectName: "roundnessSlider"
                width: parent.width
                Accessible.name: "Roundness"
                from: 0
                to: 1
                value: tab.presentation.webcamRoundness
                onValueMoved: v => tabLook.setWebcamRoundness(v)
            }
        }
        PreviewValueSlider {
            width: tab.width
            title: "Size"
            valueText: tabLook.fixed(tab.presentation.webcamSize * 100, 0) + "%"
            Slider {
                objectName: "webcamSizeSlider"
                width: parent.width
                Accessible.name: "Size"
                from: 0.12
                to: 0.5
                value: tab.presentation.webcamSize
                onValueMoved: v => tabLook.setWebcamSize(v)
            }
        }
    }

    PreviewInspectorGroup {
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
            onSelect: anchor => tabLook.setWebcamAnchor(anchor)
        }
    }
}
