import QtQuick

// One tile of the source and mode rows: a translucent rounded tile with a symbol and a short title,
// brighter when on or selected and brighter still under the pointer. The rows share one hovered
// identifier (`hoveredControlID`, held by the window); a tile clears it on leaving only while it is still
// its own, so moving straight to a neighbour leaves the neighbour hovered.
Item {
    id: tile

    required property string controlID
    required property bool on
    required property string symbol
    required property string title
    property bool vertical: true
    property string hoveredControlID: ""
    property bool enabled: true

    signal hoverChanged(string id)
    signal clicked()

    readonly property bool hovered: hoveredControlID === controlID
    readonly property real foregroundOpacity: on ? (hovered ? 1.0 : 0.96) : (hovered ? 0.94 : 0.82)
    readonly property real materialOpacity: on ? (hovered ? 0.9 : 0.8) : (hovered ? 0.55 : 0.32)
    readonly property real overlayOpacity: on ? (hovered ? 0.14 : 0.10) : (hovered ? 0.07 : 0.03)

    implicitHeight: vertical ? 42 : 30

    Rectangle {
        id: material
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

    Column {
        visible: tile.vertical
        anchors.centerIn: parent
        width: parent.width - 12
        spacing: 4
        opacity: tile.foregroundOpacity
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tile.symbol
            size: 12
        }
        Text {
            width: parent.width
            text: tile.title
            color: "white"
            font.pixelSize: 9
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Row {
        visible: !tile.vertical
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, parent.width - 20)
        spacing: 5
        opacity: tile.foregroundOpacity
        Symbol {
            id: modeSymbol
            anchors.verticalCenter: parent.verticalCenter
            name: tile.symbol
            size: 11
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, tile.width - 20 - modeSymbol.width - 5)
            text: tile.title
            color: "white"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        enabled: tile.enabled
        onEntered: tile.hoverChanged(tile.controlID)
        onExited: {
            if (tile.hoveredControlID === tile.controlID)
                tile.hoverChanged("")
        }
        onClicked: tile.clicked()
    }
}
