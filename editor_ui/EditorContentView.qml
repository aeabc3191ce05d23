import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The editor window's content: the top bar over the player pane (preview and timeline) and the
// inspector (icon rail, tab content and footer), with the two hairlines on the inspector's seams.
Item {
    id: root

    required property EditorWindow editorWindow
    required property EditorViewModel viewModel

    implicitWidth: 900
    implicitHeight: 600

    // The editor keeps a dark look of its own, whatever the desktop prefers; everything in its window (the
    // timeline, the inspector, their popups and menus) draws with it.
    Theme.appearance: Theme.AlwaysDark

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Column {
        anchors.fill: parent

        EditorTopBar {
            width: parent.width
            height: 56
            viewModel: root.viewModel
            editorWindow: root.editorWindow
        }

        Row {
            width: parent.width
            height: parent.height - 56

            EditorPlayerPane {
                width: parent.width - 400
                height: parent.height
                viewModel: root.viewModel
            }

            EditorInspector {
                width: 400
                height: parent.height
                viewModel: root.viewModel
            }
        }
    }

    // The seams between the player pane and the inspector, and between the rail and the tab content;
    // drawn over everything, taking no input.
    Rectangle {
        objectName: "inspectorSeam"
        x: root.width - 400 - 1
        y: 56
        width: 1
        height: root.height - 56
        color: Theme.hairline
    }
    Rectangle {
        objectName: "railSeam"
        x: root.width - 332 - 1
        y: 56
        width: 1
        height: root.height - 56
        color: Theme.hairline
    }

    DiscardRecordingDialog {
        id: discardDialog
        anchors.centerIn: parent
        onDiscardConfirmed: root.editorWindow.confirmDiscard()
    }

    Component.onCompleted: root.editorWindow.discardConfirmationRequested.connect(discardDialog.open)
}
