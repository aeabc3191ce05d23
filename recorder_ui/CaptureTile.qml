import QtQuick
import Quorvane.Controls

// One tile of the source and mode rows: a translucent rounded tile with an icon (`icon.name`) and a short
// title (`text`), brighter when on or selected and brighter still under the pointer. The rows share one
// hovered identifier (`hoveredControlID`, held by the window); a tile clears it on leaving only while it
// is still its own, so moving straight to a neighbour leaves the neighbour hovered.
Button {
    id: tile

    required property string controlID
    required property bool on
    property bool vertical: true
    property string hoveredControlID: ""

    signal hoverChanged(string id)

    readonly property bool showsHover: hoveredControlID === controlID
    // A title too long for the tile (a device's name) is cut in its middle, so names that differ only at
    // their ends stay apart, and the whole title is the tile's tool tip.
    // Set by the titles themselves (the content item is made late, so nothing outside it names them).
    property bool verticalTitleCut: false
    property bool horizontalTitleCut: false
    readonly property bool titleCut: vertical ? verticalTitleCut : horizontalTitleCut
    help: titleCut ? text : ""
    readonly property real foregroundOpacity: on ? (showsHover ? 1.0 : 0.96) : (showsHover ? 0.94 : 0.82)
    readonly property real materialOpacity: on ? (showsHover ? 0.9 : 0.8) : (showsHover ? 0.55 : 0.32)
    readonly property real overlayOpacity: on ? (showsHover ? 0.14 : 0.10) : (showsHover ? 0.07 : 0.03)

    kind: "plain"
    radius: 12
    implicitHeight: vertical ? 42 : 30
    opacity: 1
    foreground: "white"
    font.weight: Font.DemiBold

    onHoveredChanged: {
        if (hovered)
            tile.hoverChanged(tile.controlID)
        else if (tile.hoveredControlID === tile.controlID)
            tile.hoverChanged("")
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 12
            // A dark, thin frosted fill standing in for the system's ultra-thin material.
            color: Qt.rgba(0.36, 0.36, 0.40, 0.55)
            opacity: tile.materialOpacity
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } } // qmllint disable
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            opacity: tile.overlayOpacity
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } } // qmllint disable
        }
    }

    contentItem: Item {
        Column {
            visible: tile.vertical
            anchors.centerIn: parent
            width: parent.width - 12
            spacing: 4
            opacity: tile.foregroundOpacity
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: tile.icon.name
                size: 12
                color: tile.foreground
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: tile.text
                color: tile.foreground
                font.pixelSize: 9
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                maximumLineCount: 1
                onTruncatedChanged: tile.verticalTitleCut = truncated
            }
        }

        Row {
            visible: !tile.vertical
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width - 20)
            spacing: 5
            opacity: tile.foregroundOpacity
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: tile.icon.name
                size: 11
                color: tile.foreground
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, tile.width - 20 - 11 - 5) // the icon is 11 wide
                text: tile.text
                color: tile.foreground
                font.pixelSize: 10
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                maximumLineCount: 1
                onTruncatedChanged: tile.horizontalTitleCut = truncated
            }
        }
    }
}
