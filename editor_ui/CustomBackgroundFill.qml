import QtQuick
import QtQuick.Shapes
import Quorvane.Editor

// Draws one of the user's backgrounds over its whole frame: a colour, a two-colour gradient at an angle
// (0° left to right, 90° bottom to top, laid out as the canvas lays it), or an image file scaled to fill
// and cut to the frame. The image is decoded off the GUI thread at a bounded size; until it arrives, and
// when it cannot be read, the fill is grey at 20 %.
Item {
    id: fill

    required property LookEditor look
    // {kind, hex | hex0, hex1, angle | path}
    property var item: ({})
    readonly property string kind: item && item.kind ? item.kind : ""
    readonly property var points: look.gradientPoints(kind === "gradient" ? item.angle : 0, width, height)
    readonly property bool imageFailed: picture.status === Image.Error || picture.status === Image.Null

    Rectangle {
        anchors.fill: parent
        visible: fill.kind === "solid"
        color: fill.kind === "solid" ? fill.look.parseHexColor(fill.item.hex) : "transparent"
    }

    Shape {
        anchors.fill: parent
        visible: fill.kind === "gradient"
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: fill.points[0]
                y1: fill.points[1]
                x2: fill.points[2]
                y2: fill.points[3]
                GradientStop { position: 0; color: fill.kind === "gradient" ? fill.look.parseHexColor(fill.item.hex0) : "black" }
                GradientStop { position: 1; color: fill.kind === "gradient" ? fill.look.parseHexColor(fill.item.hex1) : "black" }
            }
            PathPolyline { path: [Qt.point(0, 0), Qt.point(fill.width, 0), Qt.point(fill.width, fill.height),
                                  Qt.point(0, fill.height), Qt.point(0, 0)] }
        }
    }

    Rectangle {
        objectName: "imageFallback"
        anchors.fill: parent
        visible: fill.kind === "image" && picture.status !== Image.Ready
        color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
    }
    Image {
        id: picture
        objectName: "customImage"
        anchors.fill: parent
        visible: fill.kind === "image" && status === Image.Ready
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(Math.max(1, Math.ceil(fill.width * 2)), Math.max(1, Math.ceil(fill.height * 2))) // qmllint disable
        source: fill.kind === "image" ? fill.look.imageSource(fill.item.path) : ""
    }
}
