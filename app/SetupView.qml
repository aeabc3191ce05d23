import QtQuick
import Quorvane.App

// The recorder's screen in the theme's colours (its controls join with the recorder window).
Rectangle {
    id: view

    required property AppState appState

    color: Theme.background

    Rectangle {
        id: panel
        objectName: "recorderPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 120
        radius: 12
        color: Theme.elevatedBackground
        border.color: Theme.hairline
        border.width: 1

        Column {
            anchors.centerIn: parent
            spacing: 6

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Recorder"
                color: Theme.primaryText
                font: Theme.font(15, Font.DemiBold)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.appState.timerString
                color: Theme.secondaryText
                font: Theme.font(13, Font.Normal)
            }
        }
    }
}
