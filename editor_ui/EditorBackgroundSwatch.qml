import QtQuick
import QtQuick.Shapes
import Quorvane.Editor
import Quorvane.Controls

// One background preset: its fill in a rounded square (a colour, a top-left to bottom-right gradient,
// or the painting picture, else its first colour), marked when it is the clip's background.
Button {
    id: swatch

    required property LookEditor look
    property string style
    property string category
    property bool isSelected: false

    readonly property string helpText: look.presetHelpText(style)
    readonly property string paintingSource: category === "painting" ? look.paintingSource(style) : ""

    objectName: "presetSwatch-" + style
    height: width
    kind: "plain"
    help: helpText
    Accessible.name: helpText
    Accessible.selected: isSelected

    background: RoundedSwatchFrame {
        isSelected: swatch.isSelected

        Rectangle {
            anchors.fill: parent
            color: swatch.look.presetColor(swatch.style, 0)
        }
        Shape {
            anchors.fill: parent
            visible: swatch.category === "gradient"
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: swatch.width; y2: swatch.height
                    GradientStop { position: 0; color: swatch.look.presetColor(swatch.style, 0) }
                    GradientStop { position: 1; color: swatch.look.presetColor(swatch.style, 1) }
                }
                PathPolyline { path: [Qt.point(0, 0), Qt.point(swatch.width, 0), Qt.point(swatch.width, swatch.height),
                                      Qt.point(0, swatch.height), Qt.point(0, 0)] }
            }
        }
        Image {
            anchors.fill: parent
            visible: swatch.paintingSource !== "" && status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(Math.max(1, Math.ceil(swatch.width * 2)), Math.max(1, Math.ceil(swatch.height * 2))) // qmllint disable
            source: swatch.paintingSource
        }
    }

    contentItem: Item {}
}
