import QtQuick
import QtQuick.Shapes
import Quorvane.Editor
import Quorvane.Controls

// The frame every background swatch shares: whatever it holds is cut to a rounded square (the corners
// outside the shape are painted over in `backdrop`, the colour the swatch sits on) and bordered inside
// the shape: the accent colour 1.5 wide when selected, else the hairline at 70 % 0.5 wide.
Item {
    id: frame

    property bool isSelected: false
    property real cornerRadius: 6
    property color backdrop: Theme.background
    property real borderWidth: isSelected ? 1.5 : 0.5
    property color borderColor: isSelected ? Theme.accent
                                           : Qt.rgba(Theme.hairline.r, Theme.hairline.g,
                                                     Theme.hairline.b, Theme.hairline.a * 0.7)
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
        clip: true
    }

    // The four corners outside the rounded square.
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            id: corners
            strokeWidth: -1
            fillColor: frame.backdrop
            fillRule: ShapePath.OddEvenFill
            readonly property real w: frame.width
            readonly property real h: frame.height
            readonly property real r: Math.min(frame.cornerRadius, w / 2, h / 2)
            PathPolyline { path: [Qt.point(0, 0), Qt.point(frame.width, 0), Qt.point(frame.width, frame.height),
                                  Qt.point(0, frame.height), Qt.point(0, 0)] }
            PathMove { x: corners.r; y: 0 }
            PathLine { x: corners.w - corners.r; y: 0 }
            PathArc { x: corners.w; y: corners.r; radiusX: corners.r; radiusY: corners.r }
            PathLine { x: corners.w; y: corners.h - corners.r }
            PathArc { x: corners.w - corners.r; y: corners.h; radiusX: corners.r; radiusY: corners.r }
            PathLine { x: corners.r; y: corners.h }
            PathArc { x: 0; y: corners.h - corners.r; radiusX: corners.r; radiusY: corners.r }
            PathLine { x: 0; y: corners.r }
            PathArc { x: corners.r; y: 0; radiusX: corners.r; radiusY: corners.r }
        }
    }

    Rectangle {
        objectName: "swatchBorder"
        anchors.fill: parent
        radius: frame.cornerRadius
        color: "transparent"
        border.width: frame.borderWidth
        border.color: frame.borderColor
    }
}
