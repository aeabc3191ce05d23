import QtQuick

// The middle of a dark panel: its picture, title and text, centred in the room above the buttons. Text
// too long for that room scrolls inside it (wheel or drag) instead of running under the title strip or
// over the buttons.
Flickable {
    id: area

    default property alias content: column.data

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight)
    boundsBehavior: Flickable.StopAtBounds
    interactive: column.implicitHeight > height

    Column {
        id: column
        width: area.width
        y: Math.max(0, (area.height - implicitHeight) / 2)
    }
}
