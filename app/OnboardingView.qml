import QtQuick
import Quorvane.App
import Quorvane.Controls

// The onboarding after the first sign-in: a welcome page, then a page for each permission still
// missing, each with one button that runs the permission's recovery action. OnboardingFlow decides the
// page; this view draws it and moves it in.
DarkPanel {
    id: view

    required property AppState appState

    signal finished()

    // What the keyboard starts on: the page's button.
    readonly property Item primaryAction: primaryButton

    // Reads the permissions again each time the onboarding comes on screen.
    onVisibleChanged: if (visible) flow.appear()

    OnboardingFlow {
        id: flow
        appState: view.appState
        onFinished: view.finished()
        onStepChanged: pageIn.restart()
    }

    readonly property bool welcome: flow.step === "welcome"

    Item {
        id: page
        objectName: "onboardingPage"
        width: parent.width - 24
        height: parent.height - 24
        y: 12

        // Pages come in from the side they belong to: the welcome page from the leading edge, the
        // permission pages from the trailing one.
        ParallelAnimation {
            id: pageIn
            NumberAnimation {
                target: page
                property: "x"
                from: view.welcome ? -12 : 36
                to: 12
                duration: Theme.screenTransitionDuration
                easing: Theme.screenTransitionEasing // qmllint disable
            }
            NumberAnimation {
                target: page
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.screenTransitionDuration
                easing: Theme.screenTransitionEasing // qmllint disable
            }
        }
        x: 12

        PanelContent {
            anchors.top: parent.top
            // Clear of the title strip above and the buttons below.
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttons.top
            anchors.bottomMargin: 8

            // The application's picture on the welcome page.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.welcome
                width: 96
                height: 116

                Rectangle {
                    // The shadow below the icon.
                    x: 2
                    y: 10
                    width: 92
                    height: 92
                    radius: 22
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
                Image {
                    objectName: "applicationIcon"
                    width: 96
                    height: 96
                    source: "qrc:/icons/quorvane.svg"
                    sourceSize: Qt.size(96 * Screen.devicePixelRatio, 96 * Screen.devicePixelRatio) // qmllint disable
                    smooth: true
                }
            }

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !view.welcome
                name: flow.step === "screenRecording" ? "rectangle.dashed.badge.record"
                    : flow.step === "accessibility" ? "cursorarrow.click.2"
                    : flow.step === "camera" ? "video.fill" : "mic.fill"
                // The set's camera and microphone are square pictures: as tall as the others.
                size: flow.step === "camera" || flow.step === "microphone" ? 46 : 52
                opacity: 0.92
            }
            Item { width: 1; height: view.welcome ? 0 : 16 }
            Text {
                textFormat: Text.PlainText
                objectName: "onboardingTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: flow.title
                color: Qt.rgba(1, 1, 1, 0.96)
                font.pixelSize: view.welcome ? 28 : 20
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: 6 }
            Text {
                textFormat: Text.PlainText
                objectName: "onboardingText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: flow.text
                color: Qt.rgba(1, 1, 1, view.welcome ? 0.7 : 0.62)
                font.pixelSize: view.welcome ? 14 : 12
                font.weight: Font.Medium
            }
        }

        Column {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 8

            PrimaryButton {
                id: primaryButton
                objectName: "onboardingButton"
                width: parent.width
                height: 40
                text: flow.buttonTitle
                onClicked: view.welcome ? flow.advance() : flow.pressButton()
            }

            Button {
                id: skip
                objectName: "skipPermission"
                width: parent.width
                height: 22
                visible: flow.canSkip
                kind: "plain"
                text: "Skip for Now"
                font.pixelSize: 11
                foreground: Qt.rgba(1, 1, 1, skip.hovered ? 0.85 : 0.5)
                Accessible.role: Accessible.Link
                onClicked: flow.skip()
            }
        }
    }
}
