import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor

// The components below are loaded by this file's own Loaders and Repeater, which bind them to their
// creation context (Qt 6.4 refuses that under "ComponentBehavior: Bound"); qmllint cannot see it.
// qmllint disable unqualified

// The inspector: the icon rail of the four tabs beside the selected tab's content, which scrolls above
// the export footer.
Row {
    id: inspector

    required property EditorViewModel viewModel

    // The look tabs' one helper.
    LookEditor {
        id: lookEditor
        viewModel: inspector.viewModel
    }

    readonly property var tabs: [
        { tab: "background", title: "Background", symbol: "swatchpalette" },
        { tab: "layout", title: "Layout", symbol: "rectangle.inset.filled" },
        { tab: "cursor", title: "Cursor", symbol: "cursorarrow.motionlines" },
        { tab: "camera", title: "Camera", symbol: "video" }
    ]

    Column {
        id: rail
        objectName: "inspectorRail"
        width: 68
        height: parent.height
        topPadding: 8
        leftPadding: 8
        rightPadding: 8
        spacing: 4

        Repeater {
            model: inspector.tabs
            delegate: EditorInspectorRailButton {
                required property var modelData
                width: rail.width - 16
                rowHeight: 44
                tab: modelData.tab
                text: modelData.title
                icon.name: modelData.symbol
                isSelected: inspector.viewModel.presentation.selectedInspectorTab === modelData.tab
                onClicked: inspector.viewModel.presentation.selectInspectorTab(modelData.tab)
            }
        }
    }

    Column {
        width: 332
        height: parent.height

        Flickable {
            id: scroller
            objectName: "inspectorScroll"
            width: parent.width
            height: parent.height - footer.height
            clip: true
            contentWidth: width
            contentHeight: tabContent.height + 16 + 20
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            Styled.ScrollBar.vertical: Styled.ScrollBar {
                policy: Styled.ScrollBar.AsNeeded
                opacity: 0.6
            }

            Loader {
                id: tabContent
                objectName: "inspectorTabContent"
                x: 20
                y: 16
                width: scroller.width - 40
                readonly property string shown: {
                    const tab = inspector.viewModel.presentation.selectedInspectorTab
                    if (tab === "camera" && !inspector.viewModel.presentation.hasCameraControls)
                        return "background"
                    return tab
                }
                sourceComponent: shown === "layout" ? layoutTab
                               : shown === "cursor" ? cursorTab
                               : shown === "camera" ? cameraTab : backgroundTab
            }
        }

        Item {
            id: footer
            width: parent.width
            height: footerContent.implicitHeight + 40

            EditorActionFooter {
                id: footerContent
                x: 20
                y: 20
                width: parent.width - 40
                viewModel: inspector.viewModel
            }
        }
    }

    Component {
        id: backgroundTab
        BackgroundInspectorTab {
            viewModel: inspector.viewModel
            look: lookEditor
            gridColumns: 8
            gridMinimumColumnWidth: 10
            gridSpacing: 8
        }
    }
    Component {
        id: layoutTab
        LayoutInspectorTab {
            viewModel: inspector.viewModel
            look: lookEditor
        }
    }
    Component {
        id: cursorTab
        CursorInspectorTab {
            viewModel: inspector.viewModel
            look: lookEditor
        }
    }
    Component {
        id: cameraTab
        CameraInspectorTab {
            viewModel: inspector.viewModel
            look: lookEditor
        }
    }
}
