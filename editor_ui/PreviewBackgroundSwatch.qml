import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quorvane.Editor

// One background preset: its fill in a rounded square (a colour, a top-left to bottom-right gradient,
// or the painting picture, else its first colour), marked when it is the clip's background.
Item {
    id: swatch

    required property PreviewLookEditor look
    property string style
    property string category
    property bool isSelected: false
    signal activated()

    readonly property string helpText: look.presetHelpText(style)
    readonly property string paintingSource: category === "painting" ? look.paintingSource(style) : ""

    objectName: "presetSwatch-" + style
    height: width
    Accessible.role: Accessible.Button
    Accessible.name: helpText
    Accessible.selected: isSelected

    RoundedSwatchFrame {
        anchors.fill: parent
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

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: swatch.activated()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: helpText
}
