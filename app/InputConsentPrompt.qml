import QtQuick
import Quorvane.App
import Quorvane.Controls

// The question that stands in for the system's Accessibility prompt: whether Quorvane may record the
// clicks, scrolls and keys of a recording. Shown over the main window's content while AppState asks.
DarkPanel {
    id: prompt

    required property AppState appState

    visible: appState.permissions.isAskingInputConsent
    // What the keyboard starts on.
    readonly property Item primaryAction: allow
    // Opaque: the page below must not show through the question.
    color: "black"

    // Keeps the pointer from the screen below while the question shows.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Item {
        anchors.fill: parent
        anchors.margins: 12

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
                name: "cursorarrow.click.2"
                size: 52
                opacity: 0.92
            }
            Item { width: 1; height: 16 }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Allow input recording?"
                color: Qt.rgba(1, 1, 1, 0.96)
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: 6 }
            Text {
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "While a recording runs, Quorvane records your clicks, scrolling, keys and cursor "
                      + "shapes so the recording can show every interaction. Nothing is recorded at any "
                      + "other time."
                color: Qt.rgba(1, 1, 1, 0.62)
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
                id: allow
                objectName: "allowInputRecording"
                width: parent.width
                height: 40
                text: "Allow"
                onClicked: prompt.appState.permissions.answerInputConsent(true)
            }
            PrimaryButton {
                objectName: "refuseInputRecording"
                width: parent.width
                height: 40
                text: "Don't Allow"
                onClicked: prompt.appState.permissions.answerInputConsent(false)
            }
        }
    }
}
