pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Recorder

// The Screen, Window and Region ("Area") mode buttons; one is selected at a time. Placed by hand, like
// the source row's tiles.
Item {
    id: row

    required property RecorderWindowModel model
    required property bool recording
    property string hoveredControlID: ""
    signal hoverChanged(string id)

    readonly property real spacing: 10
    implicitHeight: 30
    readonly property real tileWidth: (width - 2 * spacing) / 3

    Repeater {
        model: [
            { mode: "Screen", symbol: "rectangle.on.rectangle", title: "Screen" },
            { mode: "Window", symbol: "macwindow", title: "Window" },
            { mode: "Region", symbol: "rectangle.dashed", title: "Area" }
        ]
        delegate: CaptureTile {
            required property var modelData
            required property int index
            objectName: "mode-" + modelData.mode
            x: index * (row.tileWidth + row.spacing)
            width: row.tileWidth
            vertical: false
            controlID: "mode-" + modelData.mode
            on: row.model.mode === modelData.mode
            icon.name: modelData.symbol
            text: modelData.title
            enabled: !row.recording
            hoveredControlID: row.hoveredControlID
            onHoverChanged: id => row.hoverChanged(id)
            onClicked: row.model.chooseMode(modelData.mode)
        }
    }
}
