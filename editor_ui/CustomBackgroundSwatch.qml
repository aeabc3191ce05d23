import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// One of the user's backgrounds in the background tab: its fill in a rounded square; a click selects it,
// a double click (colours and gradients) opens its editor below it, the context menu edits or removes it,
// and while the pointer is over it a small delete button shows in its top-right corner.
Item {
    id: swatch

    required property PreviewLookEditor look
    property var item: ({})
    property bool isSelected: false
    signal selected()
    signal updated(var kind)
    signal removed()

    property bool isEditing: false
    readonly property bool isHovering: area.containsMouse || deleteArea.containsMouse
    readonly property bool editable: item.kind === "solid" || item.kind === "gradient"

    objectName: "customSwatch-" + item.id
    height: width

    RoundedSwatchFrame {
        anchors.fill: parent
        isSelected: swatch.isSelected
        CustomBackgroundFill {
            objectName: "customFill"
            anchors.fill: parent
            look: swatch.look
            item: swatch.item
        }
    }

    // A single click waits out the double-click interval, so that a double click runs only its own
    // behaviour.
    // qmllint disable
    Timer {
        id: singleClick
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: swatch.selected()
    }
    // qmllint enable

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton // qmllint disable
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) // qmllint disable
                contextMenu.popup()
            else
                singleClick.restart()
        }
        onDoubleClicked: mouse => {
            if (mouse.button !== Qt.LeftButton) // qmllint disable
                return
            singleClick.stop()
            if (swatch.editable)
                swatch.isEditing = true
        }
    }

    Rectangle {
        id: deleteButton
        objectName: "customDelete"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 3
        width: 14
        height: 14
        radius: 7
        color: Qt.rgba(0, 0, 0, 0.75)
        opacity: swatch.isHovering ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: EditorTheme.springDuration; easing: EditorTheme.springEasing } } // qmllint disable
        Accessible.role: Accessible.Button
        Accessible.name: "Delete"
        EditorSymbol {
            anchors.centerIn: parent
            name: "xmark"
            size: 8
            weight: 2
            color: "white"
        }
        MouseArea {
            id: deleteArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: swatch.removed()
        }
        ToolTip.visible: deleteArea.containsMouse
        ToolTip.delay: 600
        ToolTip.text: "Delete"
    }

    Menu {
        id: contextMenu
        objectName: "customSwatchMenu"
        MenuItem {
            objectName: "customMenu-Edit"
            text: "Edit"
            visible: swatch.editable
            height: visible ? implicitHeight : 0
            onTriggered: swatch.isEditing = true
        }
        MenuItem {
            objectName: "customMenu-Remove"
            text: "Remove"
            onTriggered: swatch.removed()
        }
    }

    Popup {
        id: editorPopup
        objectName: "customEditorPopup"
        visible: swatch.isEditing
        y: swatch.height + 6
        x: Math.min(0, swatch.width / 2 - width / 2)
        padding: 12
        margins: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: swatch.isEditing = false
        background: Rectangle {
            radius: 10
            color: EditorTheme.elevatedBackground
            border.width: 0.5
            border.color: EditorTheme.hairline
        }
        contentItem: Loader {
            active: swatch.isEditing
            sourceComponent: CustomBackgroundEditor {
                look: swatch.look // qmllint disable
                kind: swatch.item // qmllint disable
                onUpdate: k => swatch.updated(k) // qmllint disable
            }
        }
    }
}
