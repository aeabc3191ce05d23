import QtQuick
import Quorvane.Recorder
import Quorvane.Controls

// The one problem standing in the user's way: a message on an orange plate and, for a permission that
// can be fixed from here, a button running its recovery action. The message wraps; the banner grows
// upwards, since the column it sits in is anchored at the window's bottom.
Item {
    id: banner

    required property RecorderWindowModel model
    readonly property color systemOrange: "#ff9f0a"

    implicitHeight: content.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(1.0, 0.624, 0.039, 0.18)
        border.color: Qt.rgba(1.0, 0.624, 0.039, 0.35)
        border.width: 1
    }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Text {
            textFormat: Text.PlainText
            objectName: "bannerMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (button.visible ? button.width + parent.spacing : 0)
            text: banner.model.bannerMessage
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Medium
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
        Button {
            id: button
            objectName: "bannerButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: banner.model.bannerButtonTitle !== ""
            kind: "plain"
            hitMargin: 6
            text: banner.model.bannerButtonTitle
            foreground: "white"
            opacity: 0.92
            font.pixelSize: 10
            font.weight: Font.DemiBold
            onClicked: banner.model.runBannerAction()
        }
    }
}
