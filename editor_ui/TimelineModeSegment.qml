import QtQuick
import Quorvane.App

// One segment of the zoom popover's mode picker: its title, drawn raised while chosen; a click chooses it.
Rectangle {
    id: segment

    property string title
    property bool chosen: false

    signal chosenByUser

    radius: 6
    color: chosen ? Theme.controlFill : Theme.subtleFill
    border.width: 0.5
    border.color: Theme.hairline

    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checked: chosen
    Accessible.onPressAction: segment.chosenByUser()

    Text {
        anchors.centerIn: parent
        text: segment.title
        font.pixelSize: 12
        font.weight: segment.chosen ? Font.DemiBold : Font.Normal
        color: segment.chosen ? Theme.primaryText : Theme.secondaryText
    }
    MouseArea {
        anchors.fill: parent
        onClicked: segment.chosenByUser()
    }
}
