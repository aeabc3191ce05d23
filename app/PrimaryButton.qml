import QtQuick
import Quorvane.Controls

// The one button of the dark panels: full width, 40 high, a translucent plate in a rounded rectangle
// that brightens under the pointer, with an optional spinner before its title.
Button {
    id: button

    property bool busy: false

    kind: "plain"
    radius: 12
    implicitHeight: 40
    opacity: enabled ? 1 : 0.75
    foreground: "white"
    font.pixelSize: 13
    font.weight: Font.DemiBold

    // The translucent material behind the title, and the light of the pointer over it.
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.08)
            border.color: Qt.rgba(1, 1, 1, 0.10)
            border.width: 1
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(1, 1, 1, button.hovered ? 0.12 : 0.06)
            Behavior on color {
                ColorAnimation {
                    duration: 120
                    easing.type: Easing.OutQuad // qmllint disable
                }
            }
        }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 8

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy
                running: button.busy
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: button.foreground
                font: button.font
            }
        }
    }
}
