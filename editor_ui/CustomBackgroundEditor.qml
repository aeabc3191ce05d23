import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The small editor of one user background: a preview and, by mode, one colour well ("solid"), two wells
// and the angle ("gradient"), or a note ("image"). Its values start from `kind` and every change the
// user makes is reported through `update` with the whole new kind; the starting values report nothing.
Column {
    id: editor

    required property LookEditor look
    // The kind the editor starts from: {kind, hex | hex0, hex1, angle | path}.
    property var kind: ({})
    signal update(var kind)

    readonly property string mode: kind && kind.kind ? kind.kind : "image"
    property color solidColor: mode === "solid" ? look.parseHexColor(kind.hex) : "#0A84FF"
    property color gradientStart: mode === "gradient" ? look.parseHexColor(kind.hex0) : "#0A84FF"
    property color gradientEnd: mode === "gradient" ? look.parseHexColor(kind.hex1) : "#BF5AF2"
    property real gradientAngle: mode === "gradient" ? kind.angle : 135

    // What the editor shows now as a kind; none (undefined) for an image.
    function currentKind() {
        if (mode === "solid")
            return { kind: "solid", hex: look.hexString(solidColor) }
        if (mode === "gradient")
            return { kind: "gradient", hex0: look.hexString(gradientStart), hex1: look.hexString(gradientEnd),
                     angle: gradientAngle }
        return undefined
    }
    function changed() {
        const k = currentKind()
        if (k !== undefined)
            editor.update(k)
    }

    width: 240
    spacing: 10

    RoundedSwatchFrame {
        objectName: "editorPreview"
        visible: editor.mode !== "image"
        width: editor.width
        height: 44
        backdrop: Theme.elevatedBackground
        CustomBackgroundFill {
            anchors.fill: parent
            look: editor.look
            item: editor.currentKind() ?? ({})
        }
    }

    ColorWell {
        visible: editor.mode === "solid"
        width: editor.width
        look: editor.look
        title: "Color"
        colour: editor.solidColor
        onPicked: c => { editor.solidColor = c; editor.changed() }
    }

    ColorWell {
        visible: editor.mode === "gradient"
        width: editor.width
        look: editor.look
        title: "Start"
        colour: editor.gradientStart
        onPicked: c => { editor.gradientStart = c; editor.changed() }
    }
    ColorWell {
        visible: editor.mode === "gradient"
        width: editor.width
        look: editor.look
        title: "End"
        colour: editor.gradientEnd
        onPicked: c => { editor.gradientEnd = c; editor.changed() }
    }
    Item {
        visible: editor.mode === "gradient"
        width: editor.width
        height: 16
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "Angle"
            color: Theme.primaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Text {
            textFormat: Text.PlainText
            objectName: "angleText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: editor.look.fixed(editor.gradientAngle, 0) + "°"
            color: Theme.secondaryText
            font: Theme.font(11, Font.Normal)
        }
    }
    Slider {
        objectName: "angleSlider"
        visible: editor.mode === "gradient"
        width: editor.width
        from: 0
        to: 360
        value: editor.gradientAngle
        onValueMoved: v => { editor.gradientAngle = v; editor.changed() }
    }

    Text {
        textFormat: Text.PlainText
        visible: editor.mode === "image"
        text: "Images are added via the file picker."
        color: Theme.secondaryText
        font.pixelSize: 11
    }
}
