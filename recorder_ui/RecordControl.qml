pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Recorder
import Quorvane.App
import Quorvane.Controls

// The record button while no recording runs; the recording bar (time, pause/resume, stop) while one does.
Item {
    id: control

    required property RecorderWindowModel model
    required property var appState

    readonly property color systemOrange: "#ff9f0a"

    implicitHeight: appState.recording.isRecording ? 42 : 38

    component Material: Rectangle {
        radius: 12
        color: Qt.rgba(0.36, 0.36, 0.40, 0.55)
    }

    // Record button.
    Button {
        id: recordButton
        objectName: "recordButton"
        visible: !control.appState.recording.isRecording
        anchors.fill: parent
        kind: "plain"
        radius: 12
        text: control.model.recordTitle
        foreground: "white"
        font.weight: Font.DemiBold

        background: Item {
            Material { anchors.fill: parent }
            Rectangle { anchors.fill: parent; radius: 12; color: "white"; opacity: 0.06 }
        }
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12; height: 12; radius: 6
                    color: Theme.destructive
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "recordTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: recordButton.text
                    color: recordButton.foreground
                    font: recordButton.font
                }
            }
        }
        onClicked: control.model.record()
    }

    // Recording bar.
    Item {
        id: bar
        objectName: "recordingBar"
        visible: control.appState.recording.isRecording
        anchors.fill: parent

        Material { anchors.fill: parent }
        Rectangle { anchors.fill: parent; radius: 12; color: "white"; opacity: 0.05 }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                objectName: "recordingDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 10; height: 10; radius: 5
                color: control.appState.recording.isPaused ? control.systemOrange : Theme.destructive
            }
            Text {
                textFormat: Text.PlainText
                objectName: "timerText"
                anchors.verticalCenter: parent.verticalCenter
                text: control.appState.recording.timerString
                color: "white"
                font: Theme.font(13, Font.DemiBold)
            }
        }

        component BarButton: IconButton {
            kind: "plain"
            radius: 12
            width: 34
            height: 30
            background: Item {
                Material { anchors.fill: parent }
                Rectangle { anchors.fill: parent; radius: 12; color: "white"; opacity: 0.06 }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            BarButton {
                objectName: "pauseButton"
                help: control.appState.recording.isPaused ? "Resume" : "Pause"
                icon.name: control.appState.recording.isPaused ? "play.fill" : "pause.fill"
                icon.width: 11
                foreground: "white"
                onClicked: control.model.togglePause()
            }
            BarButton {
                objectName: "stopButton"
                help: "Stop Recording"
                icon.name: "stop.fill"
                iconSize: 15.6
                foreground: Qt.rgba(Theme.destructive.r, Theme.destructive.g, Theme.destructive.b, 0.92)
                onClicked: control.model.stop()
            }
        }
    }
}
