import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// A titled group of the inspector: the title in capitals above the group's controls, 12 apart.
Column {
    id: group

    property string title
    default property alias content: body.data

    spacing: 12

    Text {
        textFormat: Text.PlainText
        objectName: "groupHeader"
        text: group.title.toUpperCase()
        color: Theme.tertiaryText
        font.family: Theme.font(10, Font.DemiBold).family
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
    }

    Column {
        id: body
        width: group.width
        spacing: 12
    }
}
