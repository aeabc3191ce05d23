import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// One tab of the inspector's icon rail.
Rectangle {
    id: button

    property string tab
    property string title
    property string symbol
    property bool isSelected: false
    property real rowHeight: 44
    readonly property bool isHovering: area.containsMouse
    signal activated()

    objectName: "railButton-" + tab
    height: rowHeight
    radius: 8
    color: isSelected ? EditorTheme.accentMuted : (isHovering ? EditorTheme.subtleFill : "transparent")
    border.width: 0.5
    border.color: isSelected ? Qt.rgba(EditorTheme.accent.r, EditorTheme.accent.g, EditorTheme.accent.b, 0.32)
                             : "transparent"
    Behavior on color { ColorAnimation { duration: EditorTheme.springDuration; easing: EditorTheme.springEasing } } // qmllint disable

    Accessible.role: Accessible.PageTab
    Accessible.name: title

    EditorSymbol {
        anchors.centerIn: parent
        name: button.symbol
        size: 17
        weight: 1.6
        color: button.isSelected ? EditorTheme.accent
                                 : (button.isHovering ? EditorTheme.primaryText : EditorTheme.secondaryText)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activated()
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: title
}
