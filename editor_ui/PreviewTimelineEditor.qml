import QtQuick
import Quorvane.Editor

// The timeline under the preview (toolbar, segment strip and zoom track). It has its own height; the
// preview card takes what it leaves.
Item {
    id: timeline

    required property PreviewViewModel viewModel
    required property PreviewWindow editorWindow

    implicitHeight: view.implicitHeight
    height: implicitHeight

    TimelineView {
        id: view
        objectName: "timelineView"
        anchors.left: parent.left
        anchors.right: parent.right
        viewModel: timeline.viewModel
    }
}
