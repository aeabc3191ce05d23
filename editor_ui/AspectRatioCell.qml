import QtQuick
import QtQuick.Shapes
import Quorvane.Editor
import Quorvane.Controls

// One canvas aspect ratio: its outline in a 30 × 22 box (dashed and filling the box for "Original") above
// its label. A selected cell is drawn as selected whether hovered or not.
Button {
    id: cell

    property string aspect
    property real ratio: 0 // width / height; 0 for "original"
    property bool isSelected: false
    property real cellHeight: 52
    property real shapeMaxWidth: 30
    property real shapeMaxHeight: 22
    readonly property color ink: isSelected ? Theme.accent : (hovered ? Theme.primaryText : Theme.secondaryText)
    // The outline's size (see the class comment): the box's width, or its height, whichever limits.
    readonly property bool widthLimits: ratio <= 0 || shapeMaxWidth / shapeMaxHeight <= ratio
    readonly property real outlineWidth: ratio <= 0 ? shapeMaxWidth : (widthLimits ? shapeMaxWidth : ratio * shapeMaxHeight)
    readonly property real outlineHeight: ratio <= 0 ? shapeMaxHeight : (widthLimits ? shapeMaxWidth / ratio : shapeMaxHeight)

    function roundedRect(x, y, w, h, r) {
        return "M" + (x + r) + " " + y + "H" + (x + w - r) + "A" + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r)
            + "V" + (y + h - r) + "A" + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h)
            + "H" + (x + r) + "A" + r + " " + r + " 0 0 1 " + x + " " + (y + h - r)
            + "V" + (y + r) + "A" + r + " " + r + " 0 0 1 " + (x + r) + " " + y + "Z"
    }

    objectName: "aspectCell-" + aspect
    height: cellHeight + 8
    kind: "plain"
    radius: 8
    help: text
    Accessible.selected: isSelected

    background: Rectangle {
        radius: 8
        color: cell.isSelected ? Theme.accentMuted : (cell.hovered ? Theme.subtleFill : Theme.elevatedBackground)
        border.width: 0.5
        border.color: cell.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.32)
                                      : Theme.hairline
        Behavior on color { ColorAnimation { duration: Theme.springDuration; easing: Theme.springEasing } } // qmllint disable
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 6

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: cell.shapeMaxWidth
                height: cell.shapeMaxHeight

                Shape {
                    objectName: "ratioGlyph"
                    anchors.centerIn: parent
                    width: cell.outlineWidth
                    height: cell.outlineHeight
                    ShapePath {
                        strokeColor: cell.ink
                        strokeWidth: 1.25
                        fillColor: "transparent"
                        miterLimit: 10
                        strokeStyle: cell.ratio <= 0 ? ShapePath.DashLine : ShapePath.SolidLine
                        // Dash lengths are in stroke widths: 2.2 points drawn, 2.2 left out.
                        dashPattern: [2.2 / 1.25, 2.2 / 1.25]
                        // Drawn inside the outline: inset by half the stroke.
                        PathSvg { path: cell.roundedRect(0.625, 0.625, cell.outlineWidth - 1.25, cell.outlineHeight - 1.25, 2) }
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.text
                color: cell.ink
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
}
