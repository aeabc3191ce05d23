import QtQuick

// The one button of the dark panels: full width, 40 high, a translucent plate in a rounded rectangle
// that brightens under the pointer, with an optional spinner before its title.
Item {
    id: button

    property string title
    property bool busy: false

    signal clicked()

    implicitHeight: 40
    opacity: enabled ? 1 : 0.75

    Accessible.role: Accessible.Button
    Accessible.name: button.title

    // The translucent material behind the title.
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
        color: Qt.rgba(1, 1, 1, area.containsMouse ? 0.12 : 0.06)
        Behavior on color {
            ColorAnimation {
                duration: 120
                easing.type: Easing.OutQuad // qmllint disable
            }
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: 8

        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy
            running: button.busy
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
