import QtQuick
import Quorvane.Recorder
import QtQuick.Window
import Quorvane.App
import Quorvane.Controls

// The recorder window's content: the camera area fills the window and the controls float over its
// lower part, stacked from the bottom up (status banner, sources, modes, record control). Always dark,
// whatever the desktop's appearance. Every action goes to AppState through the window's model.
Item {
    id: view

    required property AppState appState
    // The tile under the pointer; shared by all tiles.
    property string hoveredControlID: ""
    // Shown: on screen in a window that is on screen. The model reacts to appearing and going away.
    readonly property bool onScreen: visible && Window.window !== null && Window.visibility !== Window.Hidden
                                     && Window.visibility !== Window.Minimized

    width: 290
    height: 430

    Theme.appearance: Theme.AlwaysDark

    RecorderWindowModel {
        id: windowModel
        appState: view.appState
        shown: view.onScreen
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.96
    }

    CameraArea {
        anchors.fill: parent
        clip: true
        model: windowModel
        appState: view.appState
        controlsTop: controls.y

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
        }
    }

    Column {
        id: controls
        objectName: "controlColumn"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 12 + 14
        spacing: 12

        StatusBanner {
            objectName: "statusBanner"
            width: parent.width
            height: implicitHeight
            visible: !view.appState.recording.isRecording && windowModel.hasBanner
            model: windowModel
        }
        SourceRow {
            objectName: "sourceRow"
            width: parent.width
            height: implicitHeight
            visible: !view.appState.recording.isRecording
            model: windowModel
            appState: view.appState
            hoveredControlID: view.hoveredControlID
            onHoverChanged: id => view.hoveredControlID = id
        }
        ModeRow {
            objectName: "modeRow"
            width: parent.width
            height: implicitHeight
            visible: !view.appState.recording.isRecording
            model: windowModel
            recording: view.appState.recording.isRecording
            hoveredControlID: view.hoveredControlID
            onHoverChanged: id => view.hoveredControlID = id
        }
        RecordControl {
            objectName: "recordControl"
            width: parent.width
            height: implicitHeight
            model: windowModel
            appState: view.appState
        }
    }
}
