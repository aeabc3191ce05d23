import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The editor's status line as a small panel: a message, a progress bar with its text, or an error.
Rectangle {
    id: panel
    objectName: "statusPanel"

    property string kind: "idle" // "message", "progress" or "error"
    property string text
    property real value: 0
    readonly property color red: Theme.destructive

    height: content.implicitHeight + 24
    radius: 12
    color: kind === "error" ? Qt.rgba(red.r, red.g, red.b, 0.12) : Theme.elevatedBackground
    border.width: 0.5
    border.color: kind === "error" ? Qt.rgba(red.r, red.g, red.b, 0.24) : Theme.hairline

    Column {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Row {
            width: parent.width
            spacing: panel.kind === "error" ? 8 : 6

            Icon {
                name: panel.kind === "error" ? "exclamationmark.triangle.fill"
                    : panel.kind === "progress" ? "arrow.triangle.2.circlepath" : "checkmark.circle"
                size: 13
                weight: panel.kind === "error" ? 1.8 : 1.5
                color: panel.kind === "error" ? panel.red : Theme.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                objectName: "statusText"
                width: parent.width - 13 - parent.spacing
                text: panel.text
                color: panel.kind === "error" ? Theme.primaryText : Theme.secondaryText
                font.pixelSize: 12
                font.weight: panel.kind === "message" ? Font.Normal : Font.Medium
                wrapMode: Text.Wrap
            }
        }

        // A linear bar of `value` out of 1, tinted with the accent colour.
        Rectangle {
            objectName: "statusProgress"
            visible: panel.kind === "progress"
            width: parent.width
            height: 4
            radius: 2
            color: Theme.subtleFill
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, panel.value))
                height: parent.height
                radius: parent.radius
                color: Theme.accent
            }
        }
    }
}
