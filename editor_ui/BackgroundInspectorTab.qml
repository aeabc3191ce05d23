import QtQuick
import Quorvane.Editor

// The background tab of the inspector. Writes every change through the model's look; keeps none itself.
Column {
    id: tab

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow

    // The swatch grid: this many flexible columns of at least this width, this far apart.
    property int gridColumns: 8
    property real gridMinimumColumnWidth: 10
    property real gridSpacing: 8

    spacing: 20
}
