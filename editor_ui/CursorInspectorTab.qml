import QtQuick
import Quorvane.Editor

// The cursor tab of the inspector. Writes every change through the model's look; keeps none itself.
Column {
    id: tab

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow

    spacing: 20
}
