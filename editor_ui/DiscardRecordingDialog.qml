import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor
import Quorvane.Controls

// The confirmation before a recording is discarded. Asynchronous: the editor goes on while it shows.
Styled.Popup {
    id: dialog
    objectName: "discardDialog"

    signal discardConfirmed()

    modal: true
    focus: true
    width: 360
    padding: 20
    closePolicy: Styled.Popup.CloseOnEscape

    background: Rectangle {
        radius: 12
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.hairline
    }

    contentItem: Column {
        spacing: 10

        Text {
            textFormat: Text.PlainText
            width: dialog.availableWidth
            text: "Discard this recording?"
            color: Theme.primaryText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            width: dialog.availableWidth
            text: "This removes the recording files from this session. This action cannot be undone."
            color: Theme.secondaryText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8

            DialogButton {
                objectName: "cancelDiscardButton"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "discardRecordingButton"
                text: "Discard Recording"
                destructive: true
                onClicked: { dialog.close(); dialog.discardConfirmed() }
            }
        }
    }

    component DialogButton: Button {
        kind: "filled"
        height: 28
        leftPadding: 12
        rightPadding: 12
        font.weight: Font.DemiBold
    }
}
