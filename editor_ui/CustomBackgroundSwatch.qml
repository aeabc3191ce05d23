import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor
import Quorvane.Controls

// One of the user's backgrounds in the background tab: its fill in a rounded square; a click selects it,
// a double click (colours and gradients) opens its editor below it, the context menu (a right click, or
// the Menu key) edits or removes it, and while the pointer is over it a small delete button shows in its
// top-right corner.
Button {
    id: swatch

    required property LookEditor look
    property var item: ({})
    property bool isSelected: false
    signal selected()
    signal updated(var kind)
    signal removed()

    property bool isEditing: false
    readonly property bool isHovering: hovered || deleteButton.hovered
    readonly property bool editable: item.kind === "solid" || item.kind === "gradient"

    objectName: "customSwatch-" + item.id
    height: width
    kind: "plain"
    Accessible.selected: isSelected

    background: RoundedSwatchFrame {
        isSelected: swatch.isSelected
        CustomBackgroundFill {
            objectName: "customFill"
            anchors.fill: parent
            look: swatch.look
            item: swatch.item
        }
    }
    contentItem: Item {}

    // A single click waits out the double-click interval, so that a double click runs only its own
    // behaviour.
    // qmllint disable
    Timer {
        id: singleClick
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: swatch.selected()
    }
    // qmllint enable

    onClicked: singleClick.restart() // qmllint disable
    onDoubleClicked: {
        singleClick.stop() // qmllint disable
        if (swatch.editable)
            swatch.isEditing = true
    }
    Keys.onMenuPressed: contextMenu.popup()

    TapHandler {
        acceptedButtons: Qt.RightButton // qmllint disable
        onTapped: contextMenu.popup()
    }

    IconButton {
        id: deleteButton
        objectName: "customDelete"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 3
        width: 14
        height: 14
        kind: "plain"
        radius: 7
        icon.name: "xmark"
        icon.width: 8
        iconWeight: 2
        foreground: "white"
        help: "Delete"
        opacity: swatch.isHovering ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.springDuration; easing: Theme.springEasing } } // qmllint disable
        background: Rectangle {
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.75)
        }
        onClicked: swatch.removed()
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

    Styled.Popup {
        id: editorPopup
        objectName: "customEditorPopup"
        visible: swatch.isEditing
        y: swatch.height + 6
        x: Math.min(0, swatch.width / 2 - width / 2)
        padding: 12
        margins: 8
        // Escape reaches a popup only while it has the keyboard focus.
        focus: true
        closePolicy: Styled.Popup.CloseOnEscape | Styled.Popup.CloseOnPressOutside
        onClosed: swatch.isEditing = false
        background: Rectangle {
            radius: 10
            color: Theme.elevatedBackground
            border.width: 0.5
            border.color: Theme.hairline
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
