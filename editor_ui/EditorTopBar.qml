import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The editor's top bar: room for the window buttons, the discard control, the clip's title with the
// user and the session time below it, and the share control at the far end.
Rectangle {
    id: bar

    required property EditorViewModel viewModel
    required property EditorWindow editorWindow

    color: Theme.elevatedBackground

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Item { width: 78; height: 1 }

        EditorTitleDiscardButton {
            anchors.verticalCenter: parent.verticalCenter
            viewModel: bar.viewModel
            editorWindow: bar.editorWindow
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: 260
            spacing: 1

            Item {
                width: parent.width
                height: titleField.implicitHeight

                TextInput {
                    id: titleField
                    objectName: "titleField"
                    width: parent.width
                    clip: true
                    color: Theme.primaryText
                    selectionColor: Theme.accentMuted
                    selectedTextColor: Theme.primaryText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    selectByMouse: true
                    // Tab reaches the title between the discard and the share controls.
                    activeFocusOnTab: true
                    // A text input takes no part in the accessibility tree by itself: without these,
                    // assistive technology finds no title in the editor at all. It is named by the title
                    // it shows, as the buttons are by their labels.
                    Accessible.role: Accessible.EditableText
                    Accessible.name: text.length > 0 ? text : "Untitled clip"
                    function showModelTitle() {
                        if (text !== bar.viewModel.previewTitle)
                            text = bar.viewModel.previewTitle
                    }
                    Component.onCompleted: {
                        text = bar.viewModel.previewTitle
                        bar.viewModel.previewTitleChanged.connect(showModelTitle)
                    }
                    onTextEdited: {
                        const cursor = cursorPosition
                        bar.viewModel.editTitle(text)
                        if (text !== bar.viewModel.previewTitle) {
                            text = bar.viewModel.previewTitle
                            cursorPosition = Math.min(cursor, text.length)
                        }
                    }
                    Keys.onReturnPressed: focus = false
                    Keys.onEscapePressed: focus = false
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.fill: titleField
                    visible: titleField.text.length === 0
                    text: "Untitled clip"
                    color: Theme.tertiaryText
                    font: titleField.font
                    elide: Text.ElideRight
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "titleSubtitle"
                width: parent.width
                text: bar.editorWindow.userDisplayName + " · " + bar.viewModel.sessionTimestampLabel
                color: Theme.quaternaryText
                font.family: Theme.font(10, Font.Normal).family
                font.pixelSize: 10
                font.weight: Font.Normal
                font.letterSpacing: 0.4
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    EditorTitleShareButton {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        viewModel: bar.viewModel
    }
}
