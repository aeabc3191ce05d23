import QtQuick
import Quorvane.Controls

// One segment of the zoom popover's mode picker: its title, drawn raised while chosen; a click chooses it.
Button {
    id: segment

    property bool chosen: false

    kind: "plain"
    radius: 6
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: chosen

    background: Rectangle {
        radius: 6
        color: segment.chosen ? Theme.controlFill : Theme.subtleFill
        border.width: 0.5
        border.color: Theme.hairline
    }
    contentItem: Item {
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: segment.text
            font.pixelSize: 12
            font.weight: segment.chosen ? Font.DemiBold : Font.Normal
            color: segment.chosen ? Theme.primaryText : Theme.secondaryText
        }
    }
}
