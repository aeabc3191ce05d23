import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The footer under the inspector: the status panel (when there is something to say), the export
// quality and frame rate menus, and Save to Downloads with its Ctrl+S shortcut.
Column {
    id: footer

    required property EditorViewModel viewModel
    readonly property bool busy: viewModel.isRendering || viewModel.isUploading

    spacing: 12

    EditorStatusPanel {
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
            icon.name: "rectangle.compress.vertical"
            label: footer.viewModel.presentation.exportQuality
            help: "Export quality"
            items: ["Auto", "720p", "1080p", "2K", "4K"]
            current: footer.viewModel.presentation.exportQuality
            onChosen: item => footer.viewModel.presentation.setExportQuality(item)
        }
        FooterMenu {
            objectName: "exportFrameRateMenu"
            width: (exportRow.width - exportRow.spacing) / 2
            icon.name: "speedometer"
            label: current
            help: "Export frame rate"
            items: ["Source", "30 fps", "60 fps"]
            current: footer.viewModel.presentation.exportFrameRate === "" ? "Source"
                                                                           : footer.viewModel.presentation.exportFrameRate
            onChosen: item => footer.viewModel.presentation.setExportFrameRate(item)
        }
    }

    Button {
        id: saveButton
        objectName: "saveButton"
        visible: footer.viewModel.canSaveLocally
        width: parent.width
        height: 36
        kind: "inverted"
        radius: 12
        icon.name: "arrow.down.circle.fill"
        icon.width: 13
        iconWeight: 1.6
        text: "Save to Downloads"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        help: "Save the final clip to Downloads [Ctrl+S]"
        onClicked: footer.viewModel.requestSaveToDownloads()
    }

    // Bound once for the whole window; does nothing while saving is not offered.
    Shortcut {
        sequence: "Ctrl+S"
        context: Qt.WindowShortcut // qmllint disable
        autoRepeat: false
        enabled: footer.viewModel.canSaveLocally
        onActivated: footer.viewModel.requestSaveToDownloads()
    }
}
