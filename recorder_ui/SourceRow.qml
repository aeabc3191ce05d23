import QtQuick
import Quorvane.Recorder

// The camera menu, the microphone menu and the system-audio toggle, sharing the row's width. The tiles
// are placed by hand: a Row lays them out before the row has its width and keeps those places.
Item {
    id: row

    required property RecorderWindowModel model
    required property var appState
    property string hoveredControlID: ""
    signal hoverChanged(string id)

    readonly property real spacing: 10
    implicitHeight: 42
    readonly property real tileWidth: (width - 2 * spacing) / 3

    DeviceMenuTile {
        objectName: "cameraTile"
        width: row.tileWidth
        controlID: "camera"
        on: row.appState.sources.cameraEnabled
        icon.name: on ? "video.fill" : "video.slash.fill"
        text: row.model.cameraTitle
        names: row.model.cameraNames
        checkedIndex: row.model.checkedCameraIndex
        recording: row.appState.recording.isRecording
        hoveredControlID: row.hoveredControlID
        onHoverChanged: id => row.hoverChanged(id)
        onDeviceChosen: index => row.model.chooseCamera(index)
        onOffChosen: row.model.chooseCameraOff()
    }
    DeviceMenuTile {
        objectName: "microphoneTile"
        x: row.tileWidth + row.spacing
        width: row.tileWidth
        controlID: "microphone"
        on: row.appState.sources.micEnabled
        icon.name: on ? "mic.fill" : "mic.slash.fill"
        text: row.model.microphoneTitle
        names: row.model.microphoneNames
        checkedIndex: row.model.checkedMicrophoneIndex
        recording: row.appState.recording.isRecording
        hoveredControlID: row.hoveredControlID
        onHoverChanged: id => row.hoverChanged(id)
        onDeviceChosen: index => row.model.chooseMicrophone(index)
        onOffChosen: row.model.chooseMicrophoneOff()
    }
    CaptureTile {
        objectName: "systemAudioTile"
        x: 2 * (row.tileWidth + row.spacing)
        width: row.tileWidth
        controlID: "system-audio"
        on: row.appState.sources.systemAudioEnabled
        icon.name: on ? "speaker.wave.2.fill" : "speaker.slash.fill"
        text: "System Audio"
        enabled: !row.appState.recording.isRecording
        hoveredControlID: row.hoveredControlID
        onHoverChanged: id => row.hoverChanged(id)
        onClicked: row.model.toggleSystemAudio()
    }
}
