import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor
import Quorvane.Controls

// Our colour picker: a saturation-brightness square, a hue strip and the six-digit text. It edits an
// opaque colour and reports every change while the user drags (`picked`), so the preview follows.
Styled.Popup {
    id: picker
    objectName: "colorPickerPopup"

    required property LookEditor look
    // The colour the picker opens on (read when it opens) and the one it shows now.
    property color colour: "#3B82F6"
    property color shown: colour
    signal picked(color colour)

    // The edited colour as hue, saturation and value (kept apart so a grey keeps its hue while dragged).
    property real hue: 0
    property real saturation: 0
    property real brightness: 0

    function load(c) {
        picker.hue = c.hsvHue < 0 ? picker.hue : c.hsvHue
        picker.saturation = c.hsvSaturation
        picker.brightness = c.hsvValue
        hexField.text = picker.look.hexString(c)
        picker.shown = c
    }
    function emitCurrent() {
        const c = Qt.hsva(picker.hue, picker.saturation, picker.brightness, 1)
        hexField.text = picker.look.hexString(c)
        picker.shown = c
        picker.picked(c)
    }

    onAboutToShow: load(colour)

    width: 220
    padding: 12
    margins: 8
    modal: false
    focus: true
    closePolicy: Styled.Popup.CloseOnEscape | Styled.Popup.CloseOnPressOutsideParent

    background: Rectangle {
        radius: 10
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.hairline
    }

    contentItem: Column { // qmllint disable
        spacing: 10

        Rectangle {
            id: square
            objectName: "colorSquare"
            width: picker.availableWidth
            height: 130
            radius: 4
            color: Qt.hsva(picker.hue, 1, 1, 1)
            Rectangle {
                anchors.fill: parent
                radius: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 4
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                    GradientStop { position: 1; color: "black" }
                }
            }
            Rectangle {
                width: 12
                height: 12
                radius: 6
                color: "transparent"
                border.width: 2
                border.color: "white"
                x: picker.saturation * square.width - 6
                y: (1 - picker.brightness) * square.height - 6
            }
            MouseArea {
                anchors.fill: parent
                preventStealing: true
                function pick(mouse) {
                    picker.saturation = Math.max(0, Math.min(1, mouse.x / square.width))
                    picker.brightness = Math.max(0, Math.min(1, 1 - mouse.y / square.height))
                    picker.emitCurrent()
                }
                onPressed: mouse => pick(mouse)
                onPositionChanged: mouse => { if (pressed) pick(mouse) }
            }
        }

        Slider {
            id: hueStrip
            objectName: "hueStrip"
            width: picker.availableWidth
            height: 12
            from: 0
            to: 0.9999
            value: picker.hue
            Accessible.name: "Hue"
            onValueMoved: v => {
                picker.hue = v
                picker.emitCurrent()
            }
            background: Rectangle {
                radius: 6
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0 / 6; color: "#FF0000" }
                    GradientStop { position: 1 / 6; color: "#FFFF00" }
                    GradientStop { position: 2 / 6; color: "#00FF00" }
                    GradientStop { position: 3 / 6; color: "#00FFFF" }
                    GradientStop { position: 4 / 6; color: "#0000FF" }
                    GradientStop { position: 5 / 6; color: "#FF00FF" }
                    GradientStop { position: 6 / 6; color: "#FF0000" }
                }
            }
            handle: Rectangle {
                width: 6
                height: 16
                radius: 3
                x: hueStrip.visualPosition * (hueStrip.width - width)
                y: (hueStrip.height - height) / 2
                color: "transparent"
                border.width: 2
                border.color: "white"
            }
        }

        Row {
            spacing: 8
            Rectangle {
                width: 24
                height: 24
                radius: 4
                color: picker.shown
                border.width: 0.5
                border.color: Theme.hairline
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "#"
                color: Theme.secondaryText
                font: Theme.font(12, Font.Medium)
            }
            Styled.TextField {
                id: hexField
                objectName: "hexField"
                width: 90
                height: 24
                padding: 2
                leftPadding: 6
                color: Theme.primaryText
                font: Theme.font(12, Font.Medium)
                maximumLength: 7
                validator: RegularExpressionValidator { regularExpression: /#?[0-9A-Fa-f]{0,6}/ }
                background: Rectangle {
                    radius: 4
                    color: Theme.recessedBackground
                    border.width: 0.5
                    border.color: Theme.hairline
                }
                // A whole six-digit colour typed in applies at once.
                onTextEdited: {
                    const digits = text.replace("#", "")
                    if (digits.length === 6) {
                        const c = picker.look.parseHexColor(digits)
                        picker.hue = c.hsvHue < 0 ? picker.hue : c.hsvHue
                        picker.saturation = c.hsvSaturation
                        picker.brightness = c.hsvValue
                        picker.shown = c
                        picker.picked(c)
                    }
                }
            }
        }
    }
}
