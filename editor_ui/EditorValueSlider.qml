import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// A titled slider row: the title and the value read-out above the slider the tab supplies.
Column {
    id: row

    property string title
    property string valueText
    default property alias sliderContent: sliderSlot.data

    spacing: 8

    Item {
        width: row.width
        height: Math.max(titleText.implicitHeight, valueLabel.implicitHeight)
        Text {
            textFormat: Text.PlainText
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: Theme.secondaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Text {
            textFormat: Text.PlainText
            id: valueLabel
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.valueText
            color: Theme.secondaryText
            font: Theme.font(11, Font.DemiBold)
        }
    }

    Column {
        id: sliderSlot
        width: row.width
    }
}
