import QtQuick
import QtQuick.Shapes

// One of the editor's line symbols, drawn from a 16 × 16 outline scaled to `size`, in `color`.
Item {
    id: symbol

    property string name
    property color color: "white"
    property real size: 12
    property real weight: 1.5

    readonly property var outlines: ({
        "trash": "M3 4.5h10 M6.2 4.5V2.6h3.6v1.9 M4.4 4.5l.8 9h5.6l.8-9 M7 6.8v4.6 M9 6.8v4.6",
        "square.and.arrow.up": "M8 1.8v8 M5.2 4.5L8 1.8l2.8 2.7 M5.6 6.6H3.4v7.6h9.2V6.6h-2.2",
        "swatchpalette": "M2.5 2.5h4v11h-4z M6.5 5.8l3.3-2 2.2 3.6-5.5 3.1 M6.5 13.5h7v-4h-3.2",
        "rectangle.inset.filled": "M1.5 3h13v10h-13z M4.2 5.6h7.6v4.8H4.2z",
        "cursorarrow.motionlines": "M6.5 2.2l7 7-3.1.5 1.9 3.5-1.7.9-1.9-3.6-2.2 2.1z M1.2 6h3.2 M1.2 8.6h2.8 M2.2 11.2h2.2",
        "video": "M1.5 4.2h9v7.6h-9z M10.5 7l4-2.4v6.8l-4-2.4",
        "chevron.down": "M4 6l4 4 4-4",
        "checkmark": "M3 8.6l3.1 3.1L13 4.6",
        "arrow.down.circle.fill": "M1.5 8a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0 M8 4.4v6.4 M5.4 8.4L8 11l2.6-2.6",
        "checkmark.circle": "M1.5 8a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0 M5 8.2l2 2 4-4.2",
        "arrow.triangle.2.circlepath": "M12.8 6.4A5 5 0 0 0 3.6 5 M3.2 9.6a5 5 0 0 0 9.2 1.4 M3.4 2.4V5h2.6 M12.6 13.6V11H10",
        "exclamationmark.triangle.fill": "M8 1.8l6.8 12H1.2z M8 6v4 M8 11.6v1",
        "plus.magnifyingglass": "M2.5 7a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0 M10.3 10.3L14 14 M7 5v4 M5 7h4",
        "rectangle.compress.vertical": "M2 7h12 M2 9h12 M8 1.5v3.5 M6.2 3.2L8 5l1.8-1.8 M8 14.5V11 M6.2 12.8L8 11l1.8 1.8",
        "speedometer": "M2 11.5a6 6 0 1 1 12 0 M8 11.5l3-4.2",
        "info.circle": "M1.5 8a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0 M8 7.2v4.2 M8 4.6v.9",
        "xmark": "M4 4l8 8 M12 4l-8 8",
        "plus": "M8 2.5v11 M2.5 8h11",
        "wand.and.stars": "M2.5 13.5l7.5-7.5 M9 5l2 2 M12 1.5v3 M10.5 3h3 M4.5 2v2 M3.5 3h2 M13 9v2 M12 10h2",
        "arrow.up.right.square": "M2.5 2.5h11v11h-11z M6 10l4.5-4.5 M6.8 5.5h3.7v3.7"
    })

    implicitWidth: size
    implicitHeight: size
    layer.enabled: true
    layer.samples: 4
    layer.smooth: true

    Shape {
        anchors.centerIn: parent
        width: 16
        height: 16
        scale: symbol.size / 16

        ShapePath {
            strokeColor: symbol.color
            strokeWidth: symbol.weight * 16 / Math.max(1, symbol.size)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: symbol.outlines[symbol.name] || "" }
        }
    }
}
