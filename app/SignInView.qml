import QtQuick
import Quorvane.App
import Quorvane.Controls

// The main window's content while nobody is signed in: why signing in is needed, the button that starts
// the browser sign-in, its progress with a link that restarts it, and the last failure. Everything shown
// is read from AppState.
DarkPanel {
    id: view

    required property AppState appState

    readonly property bool failed: appState.account.authErrorText !== ""
    // What the keyboard starts on: "Sign In", or the restart link while a sign-in runs.
    readonly property Item primaryAction: appState.account.isAuthenticating ? restart : signInButton

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 12

        // The icon, title and message sit in the middle of the space above the buttons.
        PanelContent {
            anchors.top: parent.top
            // Clear of the title strip above and the buttons below.
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttons.top
            anchors.bottomMargin: 8

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "person.crop.circle.badge.checkmark"
                size: 52
                opacity: 0.92
            }
            Item { width: 1; height: 16 }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Sign in to Quorvane"
                color: Qt.rgba(1, 1, 1, 0.96)
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: 6 }
            Text {
                textFormat: Text.PlainText
                objectName: "signInMessage"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.failed ? view.appState.account.authErrorText : "Required to record and share clips."
                color: view.failed ? Qt.rgba(1, 0.584, 0, 0.9) : Qt.rgba(1, 1, 1, 0.62)
                font.pixelSize: 12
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
                id: signInButton
                objectName: "signInButton"
                width: parent.width
                height: 40
                text: view.appState.account.isAuthenticating ? "Signing in…" : "Sign In"
                busy: view.appState.account.isAuthenticating
                enabled: !view.appState.account.isAuthenticating
                onClicked: view.appState.account.signIn()
            }

            Button {
                id: restart
                objectName: "restartSignIn"
                width: parent.width
                height: 22
                visible: view.appState.account.isAuthenticating
                kind: "plain"
                text: "Browser closed? Restart sign-in"
                font.pixelSize: 11
                foreground: Qt.rgba(1, 1, 1, restart.hovered ? 0.85 : 0.5)
                Behavior on foreground {
                    ColorAnimation {
                        duration: 120
                        easing.type: Easing.OutQuad // qmllint disable
                    }
                }
                Accessible.role: Accessible.Link
                onClicked: view.appState.account.signIn()
            }
        }
    }
}
