import QtQuick
import Quorvane.Recorder
import QtQuick.Shapes
import Quorvane.Controls

// The picture behind the recorder window's controls: the live, mirrored camera picture while the
// preview runs, else a dark gradient with (while the camera is on) why there is no picture; dark scrims
// over the top (under the title strip) and the bottom (under the controls).
Item {
    id: area

    required property RecorderWindowModel model
    required property var appState
    // Where the controls floating over the area begin (from its top): a notice stays above them.
    property real controlsTop: height

    Loader {
        id: preview
        anchors.fill: parent
        active: area.model.previewShown
        // The picture knows when its camera stops delivering; the model decides what that shows.
        onItemChanged: area.model.previewStopped = preview.item !== null && preview.item.stopped // qmllint disable
        sourceComponent: RecorderCameraPreviewView {
            id: picture
            objectName: "cameraPreview"
            session: area.appState.sources.cameraSession // qmllint disable
            onStoppedChanged: area.model.previewStopped = picture.stopped // qmllint disable
        }
    }

    Item {
        objectName: "cameraPlaceholder"
        anchors.fill: parent
        visible: !area.model.previewShown

        Shape {
            id: gradientShape
            anchors.fill: parent
            // From the top-left corner to the bottom-right one.
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: gradientShape.width; y2: gradientShape.height
                    GradientStop { position: 0; color: Qt.rgba(0.19, 0.19, 0.22, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.08, 0.08, 0.10, 1) }
                }
                startX: 0; startY: 0
                PathLine { x: gradientShape.width; y: 0 }
                PathLine { x: gradientShape.width; y: gradientShape.height }
                PathLine { x: 0; y: gradientShape.height }
                PathLine { x: 0; y: 0 }
            }
        }
    }

    // A camera that stopped (unplugged, or its stream ended) leaves its last picture: dimmed, with the
    // notice over it, so it is not taken for a live one.
    Rectangle {
        objectName: "cameraStoppedDim"
        anchors.fill: parent
        visible: area.model.cameraStopped
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    // The room between the title strip and the controls; the notice sits in its middle and gives up
    // its spacing, then its hint, when the banner and the tiles leave little of it.
    Item {
        id: noticeRoom
        anchors.left: parent.left
        anchors.right: parent.right
        y: 40
        height: Math.max(0, area.controlsTop - 8 - y)
    }

    Column {
        id: unavailable
        objectName: "cameraUnavailable"
        visible: area.model.cameraStopped || (!area.model.previewShown && area.appState.sources.cameraEnabled)
        anchors.centerIn: noticeRoom
        spacing: noticeRoom.height >= 110 ? 14 : 6
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "video.slash.fill"
            size: 22
            opacity: 0.92
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Camera unavailable"
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            objectName: "cameraHint"
            visible: noticeRoom.height >= 90
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 180)
            text: area.model.cameraHint
            color: "white"
            opacity: 0.7
            font.pixelSize: 11
            font.weight: Font.Medium
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 88
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.48) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 170
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
        }
    }
}
