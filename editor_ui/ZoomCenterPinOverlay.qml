import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The pin over the preview that shows and sets the fixed target of a manual zoom region. Takes input
// only while such a region is under the playhead (or selected); otherwise it lets every click through.
Item {
    id: overlay

    required property EditorViewModel viewModel
    property real pinSize: 22
    property real pinVisibleInset: 13
    property bool isDragging: false

    ZoomCenterPinController {
        id: controller
        viewModel: overlay.viewModel
        viewWidth: overlay.width
        viewHeight: overlay.height
        pinVisibleInset: overlay.pinVisibleInset
    }

    Item {
        id: pin
        objectName: "zoomPin"
        visible: controller.active
        width: overlay.pinSize
        height: overlay.pinSize
        x: controller.pinX - width / 2
        y: controller.pinY - height / 2
        opacity: overlay.isDragging ? 0.9 : 0.75
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } } // qmllint disable

        // The shadow: black at 35 %, 3 points soft, 1 point down.
        Rectangle {
            x: -1.5
            y: -0.5
            width: parent.width + 3
            height: parent.height + 3
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.35)
            opacity: 0.6
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.accent
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.5)
        }
        Icon {
            anchors.centerIn: parent
            name: "plus.magnifyingglass"
            size: 11
            weight: 1.8
            color: "white"
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 10
            property bool first: true
            onActiveChanged: {
                first = true
                overlay.isDragging = active
            }
            onCentroidChanged: {
                if (!active)
                    return
                const p = pin.mapToItem(overlay, centroid.position.x, centroid.position.y)
                controller.dragTo(p.x, p.y, first)
                first = false
            }
        }
    }
}
