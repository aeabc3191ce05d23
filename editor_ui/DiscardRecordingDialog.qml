import QtQuick
import QtQuick.Controls
import Quorvane.Editor

// The confirmation before a recording is discarded. Asynchronous: the editor goes on while it shows.
Popup {
    id: dialog
    objectName: "discardDialog"

    signal discardConfirmed()

    modal: true
    focus: true
    width: 360
    padding: 20
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 12
        color: EditorTheme.elevatedBackground
        border.width: 0.5
        border.color: EditorTheme.hairline
    }

    contentItem: Column {
        spacing: 10

        Text {
            width: dialog.availableWidth
            text: "Discard this recording?"
            color: EditorTheme.primaryText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            width: dialog.availableWidth
            text: "This removes the recording files from this session. This action cannot be undone."
            color: EditorTheme.secondaryText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8

            DialogButton {
                objectName: "cancelDiscardButton"
                label: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "discardRecordingButton"
                label: "Discard Recording"
                destructive: true
                onClicked: { dialog.close(); dialog.discardConfirmed() }
            }
        }
    }

    component DialogButton: Rectangle {
        id: button
        property string label
        property bool destructive: false
        signal clicked()
        width: caption.implicitWidth + 24
        height: 28
        radius: 6
        color: destructive ? Qt.rgba(1, 69 / 255, 58 / 255, area.containsMouse ? 0.9 : 0.8)
                           : (area.containsMouse ? EditorTheme.subtleFill : EditorTheme.controlFill)
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            id: caption
            anchors.centerIn: parent
            text: button.label
            color: EditorTheme.primaryText
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }
}
