import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The top bar's discard control: a red trash can that asks before the recording is thrown away.
IconButton {
    id: button
    objectName: "discardButton"

    required property EditorViewModel viewModel
    required property EditorWindow editorWindow

    width: 32
    height: 32
    kind: "tinted"
    icon.name: "trash"
    icon.width: 13
    iconWeight: 1.6
    help: "Discard recording"
    enabled: viewModel.canDiscard
    onClicked: button.editorWindow.requestDiscard()
}
