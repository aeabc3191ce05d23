import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// The footer under the inspector: the status panel (when there is something to say), the export
// quality and frame rate menus, and Save to Downloads with its Ctrl+S shortcut.
Column {
    id: footer

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow
    readonly property bool busy: viewModel.isRendering || viewModel.isUploading

    spacing: 12

    PreviewStatusPanel {
        width: parent.width
        visible: footer.viewModel.footerStatusKind !== "idle"
        kind: footer.viewModel.footerStatusKind
        text: footer.viewModel.footerStatusText
        value: footer.viewModel.footerStatusValue
    }

    Row {
        id: exportRow
        objectName: "exportRow"
        width: parent.width
        spacing: 8
        enabled: !footer.busy

        FooterMenu {
            objectName: "exportQualityMenu"
            width: (exportRow.width - exportRow.spacing) / 2
            symbol: "rectangle.compress.vertical"
            label: footer.viewModel.presentation.exportQuality
            helpText: "Export quality"
            items: ["Auto", "720p", "1080p", "2K", "4K"]
            current: footer.viewModel.presentation.exportQuality
            onChosen: item => footer.editorWindow.setExportQuality(item)
        }
        FooterMenu {
            objectName: "exportFrameRateMenu"
            width: (exportRow.width - exportRow.spacing) / 2
            symbol: "speedometer"
            label: current
            helpText: "Export frame rate"
            items: ["Source", "30 fps", "60 fps"]
            current: footer.viewModel.presentation.exportFrameRate === "" ? "Source"
                                                                           : footer.viewModel.presentation.exportFrameRate
            onChosen: item => footer.editorWindow.setExportFrameRate(item)
        }
    }

    Rectangle {
        id: saveButton
        objectName: "saveButton"
        visible: footer.viewModel.canSaveLocally
        width: parent.width
        height: 36
        radius: 12
        color: EditorTheme.primaryText

        Accessible.role: Accessible.Button
        Accessible.name: "Save to Downloads"

        Row {
            anchors.centerIn: parent
            spacing: 6
            EditorSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.down.circle.fill"
                size: 13
                weight: 1.6
                color: EditorTheme.background
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Save to Downloads"
                color: EditorTheme.background
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        MouseArea {
            id: saveArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: footer.editorWindow.saveToDownloads()
        }

        ToolTip.visible: saveArea.containsMouse
        ToolTip.delay: 600
        ToolTip.text: "Save the final clip to Downloads [Ctrl+S]"
    }

    // Bound once for the whole window; does nothing while saving is not offered.
    Shortcut {
        sequence: "Ctrl+S"
        context: Qt.WindowShortcut // qmllint disable
        autoRepeat: false
        enabled: footer.viewModel.canSaveLocally
        onActivated: footer.editorWindow.saveToDownloads()
    }
}
