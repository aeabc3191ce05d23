import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor
import Quorvane.Controls

// The cursor tab of the inspector. Writes every change through the model's look; keeps none itself.
Column {
    id: tab

    required property EditorViewModel viewModel
    required property LookEditor look

    readonly property EditorPresentation presentation: viewModel.presentation
    readonly property EditorTimelineState timeline: viewModel.timeline
    readonly property bool cursorShown: tab.presentation.cursorVisible
    readonly property bool springEnabled: tab.presentation.cursorVisible && tab.presentation.smoothingEnabled

    // "Detect from clicks" asks before it replaces regions: the question is the timeline's.
    Component.onCompleted: tab.timeline.zoomReplacementAsked.connect(replaceDialog.open)

    spacing: 14

    EditorInspectorGroup {
        width: tab.width
        title: "Behavior"
        Column {
            width: tab.width
            spacing: 14
            InspectorToggleRow {
                id: showCursorToggle
                objectName: "showCursorToggle"
                width: tab.width
                title: "Show Cursor"
                isOn: tab.presentation.cursorVisible
                onToggled: on => { tab.presentation.setCursorVisible(on); showCursorToggle.isOn = Qt.binding(() => tab.presentation.cursorVisible) }
            }
            InspectorToggleRow {
                id: smoothToggle
                objectName: "smoothMovementToggle"
                width: tab.width
                title: "Smooth Movement"
                isOn: tab.presentation.smoothingEnabled
                enabled: tab.cursorShown
                opacity: enabled ? 1 : 0.4
                onToggled: on => { tab.presentation.setSmoothingEnabled(on); smoothToggle.isOn = Qt.binding(() => tab.presentation.smoothingEnabled) }
            }
            EditorValueSlider {
                width: tab.width
                title: "Cursor Size"
                valueText: tab.look.fixed(tab.presentation.cursorSize, 1) + "x"
                Slider {
                    objectName: "cursorSizeSlider"
                    width: parent.width
                    Accessible.name: "Cursor Size"
                    from: 0.8
                    to: 5.0
                    value: tab.presentation.cursorSize
                    enabled: tab.cursorShown
                    onValueMoved: v => tab.presentation.setCursorSize(v)
                }
            }
        }
    }

    EditorInspectorGroup {
        width: tab.width
        title: "Advanced"
        Column {
            objectName: "springSection"
            width: tab.width
            enabled: tab.springEnabled
            opacity: enabled ? 1 : 0.4

            Button {
                id: disclosure
                objectName: "springDisclosure"
                width: tab.width
                height: 18
                kind: "plain"
                text: "Spring Tuning"
                onClicked: tab.viewModel.presentation.isCursorAdvancedExpanded =
                           !tab.viewModel.presentation.isCursorAdvancedExpanded
                contentItem: Item {
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.down"
                            size: 10
                            color: Theme.secondaryText
                            rotation: tab.viewModel.presentation.isCursorAdvancedExpanded ? 0 : -90
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: disclosure.text
                            color: Theme.primaryText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                    }
                }
            }

            Column {
                visible: tab.viewModel.presentation.isCursorAdvancedExpanded
                width: tab.width
                topPadding: 8
                spacing: 12
                EditorValueSlider {
                    width: tab.width
                    title: "Stiffness"
                    valueText: tab.look.fixed(tab.presentation.springStiffness, 0)
                    Slider {
                        objectName: "stiffnessSlider"
                        width: parent.width
                        Accessible.name: "Stiffness"
                        from: 5
                        to: 600
                        value: tab.presentation.springStiffness
                        onValueMoved: v => tab.presentation.setSpringStiffness(v)
                    }
                }
                EditorValueSlider {
                    width: tab.width
                    title: "Damping"
                    valueText: tab.look.fixed(tab.presentation.springDamping, 0)
                    Slider {
                        objectName: "dampingSlider"
                        width: parent.width
                        Accessible.name: "Damping"
                        from: 5
                        to: 200
                        value: tab.presentation.springDamping
                        onValueMoved: v => tab.presentation.setSpringDamping(v)
                    }
                }
                EditorValueSlider {
                    width: tab.width
                    title: "Mass"
                    valueText: tab.look.fixed(tab.presentation.springMass, 2)
                    Slider {
                        objectName: "massSlider"
                        width: parent.width
                        Accessible.name: "Mass"
                        from: 0.1
                        to: 15
                        value: tab.presentation.springMass
                        onValueMoved: v => tab.presentation.setSpringMass(v)
                    }
                }
            }
        }
    }

    EditorInspectorGroup {
        width: tab.width
        title: "Zoom"
        Column {
            width: tab.width
            spacing: 10
            Text {
                textFormat: Text.PlainText
                width: tab.width
                text: "Double-click the zoom track to add a region, or detect regions from your recorded clicks."
                color: Theme.secondaryText
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "detectFromClicksButton"
                kind: "filled"
                font.pixelSize: 11
                text: "Detect from clicks"
                icon.name: "wand.and.stars"
                onClicked: tab.timeline.detectZoomRegions()
            }
        }
    }

    Styled.Popup {
        id: replaceDialog
        objectName: "replaceZoomDialog"
        parent: Styled.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 340
        padding: 20
        closePolicy: Styled.Popup.CloseOnEscape
        onClosed: tab.timeline.cancelZoomReplacement()
        background: Rectangle {
            radius: 12
            color: Theme.elevatedBackground
            border.width: 0.5
            border.color: Theme.hairline
        }
        contentItem: Column {
            spacing: 10
            // "Replace" is the default button: Return chooses it.
            focus: true
            Keys.onReturnPressed: { tab.timeline.confirmZoomReplacement(); replaceDialog.close() }
            Keys.onEnterPressed: { tab.timeline.confirmZoomReplacement(); replaceDialog.close() }
            Row {
                spacing: 10
                Icon {
                    name: "exclamationmark.triangle.fill"
                    size: 18
                    color: "#FFC400"
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "replaceZoomMessage"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.timeline.zoomReplacementQuestion
                    color: Theme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Text {
                textFormat: Text.PlainText
                width: replaceDialog.availableWidth
                text: "This will remove your current zoom regions and replace them with new ones detected from your clicks."
                color: Theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6 }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "cancelReplaceZoomButton"
                    kind: "filled"
                    font.pixelSize: 11
                    text: "Cancel"
                    implicitHeight: 28
                    onClicked: replaceDialog.close()
                }
                Button {
                    objectName: "replaceZoomButton"
                    kind: "filled"
                    highlighted: true
                    font.pixelSize: 11
                    text: "Replace"
                    implicitHeight: 28
                    onClicked: { tab.timeline.confirmZoomReplacement(); replaceDialog.close() }
                }
            }
        }
    }
}
