import QtQuick

// The onboarding's welcome page (the permission pages join with the permission checks). "Continue"
// finishes the onboarding.
DarkPanel {
    id: view

    signal finished()

    Column {
        anchors.centerIn: parent
        spacing: 6

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvane"
            color: Qt.rgba(1, 1, 1, 0.96)
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Beautiful screen recordings."
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }

    Rectangle {
        objectName: "continueButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        height: 40
        radius: 12
        color: continueArea.containsMouse ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.06)

        Behavior on color {
            ColorAnimation {
                duration: 120
                easing.type: Easing.OutQuad // qmllint disable
            }
        }

        Text {
            anchors.centerIn: parent
            text: "Continue"
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }

        Accessible.role: Accessible.Button
        Accessible.name: "Continue"

        MouseArea {
            id: continueArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: view.finished()
        }
    }
}
