import QtQuick

// The sign-in screen (its button and progress join with the sign-in flow).
DarkPanel {
    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvane"
            color: Qt.rgba(1, 1, 1, 0.96)
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Required to record and share clips."
            color: Qt.rgba(1, 1, 1, 0.62)
            font.pixelSize: 13
        }
    }
}
