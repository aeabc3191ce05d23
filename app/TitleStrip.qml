import QtQuick
import QtQuick.Controls
import Quorvane.App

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

    readonly property bool recording: appState !== null && appState.isRecording
    readonly property bool paused: appState !== null && appState.isPaused
    readonly property color markColor: dark ? "white" : Theme.primaryText

    height: 28

    DragHandler {
        target: null
        onActiveChanged: if (active) strip.Window.window.startSystemMove()
    }

    Rectangle {
        id: closeButton
        objectName: "closeButton"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        radius: 6
        color: closeArea.containsMouse ? "#ff5f57" : (strip.dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.18))

        Accessible.role: Accessible.Button
        Accessible.name: "Close"

        MouseArea {
            id: closeArea
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            onClicked: strip.Window.window.close()
        }
    }

    // A 26 x 26 button on a round plate that fades in (0.12 s, ease-out) while the pointer is over it.
    component PlateButton: Item {
        id: button

        property string tip
        property bool darkBackdrop: true
        signal activated()
        default property alias mark: markHolder.data
        readonly property bool hovered: area.containsMouse

        width: 26
        height: 26
        opacity: enabled ? 1 : 0.4

        Accessible.role: Accessible.Button
        Accessible.name: tip
        Accessible.onPressAction: button.activated()

        Rectangle {
            id: plate
            objectName: "plate"
            anchors.fill: parent
            radius: 13
            color: button.darkBackdrop ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.09)
            opacity: area.containsMouse ? 1 : 0
            Behavior on opacity {
                // Ease-out: the standard cubic curve (0, 0, 0.58, 1). qmllint's 6.4 type data has no
                // easing curves; the properties exist at run time.
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.Bezier // qmllint disable
                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] // qmllint disable
                }
            }
        }

        Item {
            id: markHolder
            anchors.centerIn: parent
            width: 12
            height: 12
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.activated()
        }

        ToolTip.visible: area.containsMouse && button.tip !== ""
        ToolTip.delay: 700
        ToolTip.text: button.tip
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
                darkBackdrop: strip.dark
                enabled: strip.recording
                tip: strip.paused ? "Resume Recording" : "Pause Recording"
                onActivated: if (strip.delegate) strip.delegate.togglePause()

                // "play.fill" while paused, "pause.fill" otherwise.
                Item {
                    anchors.fill: parent
                    visible: !strip.paused
                    Rectangle { x: 2; width: 3; height: 12; radius: 1; color: strip.markColor }
                    Rectangle { x: 7; width: 3; height: 12; radius: 1; color: strip.markColor }
                }
                Canvas {
                    id: playMark
                    anchors.fill: parent
                    visible: strip.paused
                    property color fill: strip.markColor
                    onFillChanged: requestPaint()
                    onPaint: {
                        const context = playMark.getContext("2d")
                        context.reset()
                        context.fillStyle = playMark.fill
                        context.beginPath()
                        context.moveTo(2, 0)
                        context.lineTo(12, 6)
                        context.lineTo(2, 12)
                        context.closePath()
                        context.fill()
                    }
                }
            }

            PlateButton {
                id: stopButton
                objectName: "stopButton"
                darkBackdrop: strip.dark
                enabled: strip.recording
                tip: "Stop Recording"
                onActivated: if (strip.delegate) strip.delegate.stopRecording()

                Rectangle { anchors.fill: parent; anchors.margins: 1; radius: 2; color: "#ff3b30" }
            }
        }

        PlateButton {
            id: settingsButton
            objectName: "settingsButton"
            darkBackdrop: strip.dark
            tip: "Settings"
            onActivated: if (strip.delegate) strip.delegate.showSettingsMenu(settingsButton)

            // A filled gear: eight teeth around a ring with a hole.
            Canvas {
                id: gearMark
                anchors.fill: parent
                property color fill: strip.markColor
                onFillChanged: requestPaint()
                onPaint: {
                    const context = gearMark.getContext("2d")
                    context.reset()
                    context.fillStyle = gearMark.fill
                    context.fillRule = Qt.OddEvenFill
                    context.beginPath()
                    const teeth = 8
                    for (let i = 0; i < teeth * 4; ++i) {
                        // Each tooth: two points on the outer rim, two on the root circle.
                        const angle = (i - 0.5) * Math.PI / (teeth * 2)
                        const radius = (i % 4 === 0 || i % 4 === 1) ? 6 : 4.6
                        const x = 6 + radius * Math.cos(angle)
                        const y = 6 + radius * Math.sin(angle)
                        if (i === 0)
                            context.moveTo(x, y)
                        else
                            context.lineTo(x, y)
                    }
                    context.closePath()
                    context.moveTo(8, 6)
                    context.arc(6, 6, 2, 0, 2 * Math.PI, false)
                    context.closePath()
                    context.fill()
                }
            }
        }
    }

    Text {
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
