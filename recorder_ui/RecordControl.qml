pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Recorder
import QtQuick.Controls.Basic
import Quorvane.App

// The record button while no recording runs; the recording bar (time, pause/resume, stop) while one does.
Item {
    id: control

    required property RecorderWindowModel model
    required property var appState

    readonly property color systemRed: "#ff453a"
    readonly property color systemOrange: "#ff9f0a"

    implicitHeight: appState.isRecording ? 42 : 38

    component Material: Rectangle {
        radius: 12
        color: Qt.rgba(0.36, 0.36, 0.40, 0.55)
    }

    // Record button.
    Item {
        id: recordButton
        objectName: "recordButton"
        visible: !control.appState.isRecording
        anchors.fill: parent

        Material { anchors.fill: parent }
        Rectangle { anchors.fill: parent; radius: 12; color: "white"; opacity: 0.06 }
        Row {
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 12; height: 12; radius: 6
                color: control.systemRed
            }
            Text {
                objectName: "recordTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: control.model.recordTitle
                color: "white"
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: control.model.record()
        }
    }

    // Recording bar.
    Item {
        id: bar
        objectName: "recordingBar"
        visible: control.appState.isRecording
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
                color: control.appState.isPaused ? control.systemOrange : control.systemRed
            }
            Text {
                objectName: "timerText"
                anchors.verticalCenter: parent.verticalCenter
                text: control.appState.timerString
                color: "white"
                font: Theme.font(13, Font.DemiBold)
            }
        }

        component BarButton: Item {
            id: barButton
            property string tip
            signal pressed()
            default property alias content: holder.data
            width: 34; height: 30
            Material { anchors.fill: parent }
            Rectangle { anchors.fill: parent; radius: 12; color: "white"; opacity: 0.06 }
            Item { id: holder; anchors.fill: parent }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: barButton.pressed()
            }
            ToolTip.visible: area.containsMouse
            ToolTip.delay: 600
            ToolTip.text: tip
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            BarButton {
                objectName: "pauseButton"
                tip: control.appState.isPaused ? "Resume" : "Pause"
                onPressed: control.model.togglePause()
                Symbol {
                    anchors.centerIn: parent
                    name: control.appState.isPaused ? "play.fill" : "pause.fill"
                    size: 14
                }
            }
            BarButton {
                objectName: "stopButton"
                tip: "Stop Recording"
                onPressed: control.model.stop()
                Rectangle {
                    anchors.centerIn: parent
                    width: 13; height: 13; radius: 2.5
                    color: control.systemRed
                    opacity: 0.92
                }
            }
        }
    }
}
