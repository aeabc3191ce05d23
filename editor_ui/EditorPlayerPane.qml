import QtQuick
import QtQuick.Shapes
import Quorvane.Editor
import Quorvane.Controls

// The player pane: the preview card (surface and zoom pin, clipped to its rounded rectangle) above the
// timeline, on the background with rounded left corners.
Item {
    id: pane

    required property EditorViewModel viewModel

    clip: true

    // Rounded on the left only: a rounded rectangle whose right corners are covered.
    Rectangle {
        anchors.fill: parent
        anchors.rightMargin: -1
        anchors.bottomMargin: -1
        radius: 12
        color: Theme.background
        Rectangle {
            anchors.right: parent.right
            width: parent.radius
            height: parent.height
            color: parent.color
        }
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 16
        anchors.bottomMargin: 20
        spacing: 16

        Rectangle {
            id: card
            objectName: "previewCard"
            width: parent.width
            height: Math.max(0, parent.height - timeline.height - parent.spacing)
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.9)

            EditorSurfaceView {
                id: surface
                anchors.fill: parent
                viewModel: pane.viewModel
            }

            ZoomCenterPinOverlay {
                anchors.fill: parent
                viewModel: pane.viewModel
                pinSize: 22
                pinVisibleInset: 13
            }

            // The surface and the pin are cut to the card's rounded shape: the corners outside it are
            // painted over in the pane's colour (cheaper than masking every preview frame).
            CornerCover { anchors.left: parent.left; anchors.top: parent.top; rotation: 0 }
            CornerCover { anchors.right: parent.right; anchors.top: parent.top; rotation: 90 }
            CornerCover { anchors.right: parent.right; anchors.bottom: parent.bottom; rotation: 180 }
            CornerCover { anchors.left: parent.left; anchors.bottom: parent.bottom; rotation: 270 }

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
            }
        }

        // The timeline (toolbar, segment strip and zoom track) has its own height; the card takes what
        // it leaves.
        TimelineView {
            id: timeline
            objectName: "timelineView"
            width: parent.width
            height: implicitHeight
            viewModel: pane.viewModel
        }
    }

    // The outside of a 14-point rounded corner (top-left when not rotated).
    component CornerCover: Shape {
        width: 14
        height: 14
        ShapePath {
            strokeWidth: -1
            fillColor: Theme.background
            startX: 0; startY: 0
            PathLine { x: 14; y: 0 }
            PathArc { x: 0; y: 14; radiusX: 14; radiusY: 14; direction: PathArc.Counterclockwise }
            PathLine { x: 0; y: 0 }
        }
    }
}
