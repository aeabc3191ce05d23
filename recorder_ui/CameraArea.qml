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

    Loader {
        anchors.fill: parent
        active: area.model.previewShown
        sourceComponent: RecorderCameraPreviewView {
            objectName: "cameraPreview"
            session: area.appState.cameraSession // qmllint disable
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

        Column {
            objectName: "cameraUnavailable"
            visible: area.appState.cameraEnabled
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 12
            spacing: 14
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
