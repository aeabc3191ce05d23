import QtQuick
import Quorvane.Editor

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
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: EditorTheme.secondaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Text {
            id: valueLabel
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.valueText
            color: EditorTheme.secondaryText
            font: EditorTheme.font(11, Font.DemiBold)
        }
    }

    Column {
        id: sliderSlot
        width: row.width
    }
}
