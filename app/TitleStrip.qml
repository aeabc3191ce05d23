import QtQuick
import Quorvane.App
import Quorvane.Controls

// The window's own title bar: dragging it moves the window through the window manager, and its close
// button asks the window to close (which keeps Quorvane running). At its right end: pause/resume and
// stop while a recording runs, and the settings button, each on a plate that fades in under the pointer.
Item {
    id: strip

    // Drawn for a dark screen below (white marks) or a light one (dark marks).
    property bool dark: true
    // The elapsed time of a running recording; empty while none runs.
    property string timerText: ""
    // What the buttons show and whom they ask; without them only the settings button shows, inert.
    property AppState appState: null
    property AppDelegate delegate: null

    readonly property bool recording: appState !== null && appState.recording.isRecording
    readonly property bool paused: appState !== null && appState.recording.isPaused
    readonly property color markColor: dark ? "white" : Theme.primaryText

    height: 28

    DragHandler {
        target: null
        onActiveChanged: if (active) strip.Window.window.startSystemMove()
    }

    Button {
        id: closeButton
        objectName: "closeButton"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        kind: "plain"
        radius: 6
        hitMargin: 4
        Accessible.name: "Close"
        background: Rectangle {
            radius: 6
            color: closeButton.hovered ? "#ff5f57" : (strip.dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.18))
        }
        onClicked: strip.Window.window.close()
    }

    // A 26 x 26 button on a round plate that fades in (0.12 s, ease-out) while the pointer is over it.
    component PlateButton: IconButton {
        kind: "plate"
        radius: 13
        helpDelay: 700
    }

    Row {
        id: controlsRow
        objectName: "controls"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Row {
            id: recordingControls
            objectName: "recordingControls"
            spacing: 6
            visible: strip.recording

            PlateButton {
                id: pauseButton
                objectName: "pauseButton"
                enabled: strip.recording
                help: strip.paused ? "Resume Recording" : "Pause Recording"
                icon.name: strip.paused ? "play.fill" : "pause.fill"
                foreground: strip.markColor
                onClicked: if (strip.delegate) strip.delegate.togglePause()
            }

            PlateButton {
                id: stopButton
                objectName: "stopButton"
                enabled: strip.recording
                help: "Stop Recording"
                icon.name: "stop.fill"
                foreground: Theme.destructive
                onClicked: if (strip.delegate) strip.delegate.stopRecording()
            }
        }

        PlateButton {
            id: settingsButton
            objectName: "settingsButton"
            help: "Settings"
            icon.name: "gearshape.fill"
            foreground: strip.markColor
            Accessible.role: Accessible.ButtonMenu
            onClicked: {
                if (!strip.delegate)
                    return;
                settingsMenu.fill(strip.delegate.settingsMenu());
                settingsMenu.open();
            }

            // Drawn from the delegate's rows each time it opens; it hangs 4 px below the button, its
            // right edge at the button's.
            RowMenu {
                id: settingsMenu
                objectName: "settingsMenu"
                minimumWidth: 190
                x: settingsButton.width - width
                y: settingsButton.height + 4
                onChosen: (action, argument) => strip.delegate.chooseMenuRow(action, argument)
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "titleTimer"
        anchors.right: controlsRow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.timerText !== ""
        text: strip.timerText
        color: strip.dark ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.75)
        font: Theme.font(12, Font.Medium)
    }
}
