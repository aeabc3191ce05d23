import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls as Styled
import Quorvane.Controls

// A push button: a title and an optional icon (`icon.name` from the icon set, `icon.width` its size) in
// one of the application's looks. Everything that acts when clicked is one of these (or an IconButton),
// so each of them takes the keyboard the same way: Tab reaches it and draws the focus ring, Space or
// Return presses it (also where the window binds Space to a shortcut of its own), and the accessible
// name is its title (or its help when it has none). A click does not take the keyboard focus, so the
// window's shortcuts keep working after one.
//
// `kind` chooses the look; screens with a look of their own give a `background` and keep the rest:
//  - "bordered": a hairline frame that fills under the pointer (the timeline's toolbar);
//  - "filled": the control fill, the accent colour when `highlighted`, the destructive red when
//    `destructive` (the inspector and the editor's dialogs);
//  - "inverted": the primary text colour as the fill (share, save, play), lit under the pointer when
//    `hoverLight`;
//  - "plate": a round plate that fades in under the pointer (the title strip);
//  - "tinted": the destructive red, faint, and brighter under the pointer (discard);
//  - "plain": no frame, only the title and icon in `foreground` (links).
T.Button {
    id: control

    property string kind: "bordered"
    property bool destructive: false
    // The tool tip; none when empty, and none while `showsHelp` is false.
    property string help
    property int helpDelay: 600
    property bool showsHelp: true
    // The colour of the title and the icon.
    property color foreground: kind === "tinted" ? Qt.tint(Theme.destructive, Qt.rgba(1, 1, 1, hovered ? 0.53 : 0.36))
                             : kind === "inverted" ? Theme.background
                             : kind === "bordered" ? (destructive ? Theme.destructive : Theme.secondaryText)
                             : Theme.primaryText
    // The icon after the title instead of before it.
    property bool iconAfterText: false
    // The stroke width of the icon's lines, in pixels.
    property real iconWeight: 1.5
    // The icon's size; `icon.width` unless a fraction of a pixel matters.
    property real iconSize: icon.width
    property real radius: 6
    // An inverted button that lights up under the pointer.
    property bool hoverLight: false
    // How far the pointer may miss the button on every side and still hit it.
    property real hitMargin: 0

    // Presses the button as a click does.
    function activate() {
        if (checkable) {
            toggle()
            toggled()
        }
        clicked()
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    // qmllint's 6.4 type data has no focus policies; the property exists at run time.
    focusPolicy: Qt.TabFocus // qmllint disable
    hoverEnabled: true
    leftPadding: kind === "plain" ? 0 : 10
    rightPadding: kind === "plain" ? 0 : 10
    topPadding: 0
    bottomPadding: 0
    spacing: 6
    // Faded when disabled on its own; inside a disabled group the group's fade shows instead.
    opacity: enabled || (parent && !parent.enabled) ? 1 : 0.4
    font.pixelSize: 12
    font.weight: Font.Medium
    icon.width: 12
    icon.height: 12

    Accessible.name: text !== "" ? text : help
    Accessible.onPressAction: control.activate()

    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()
    // A focused button keeps Space and Return from the window's shortcuts.
    Keys.onShortcutOverride: event => {
        event.accepted = control.activeFocus && event.modifiers === Qt.NoModifier
            && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }

    contentItem: ButtonLabel {
        text: control.text
        iconName: control.icon.name
        iconSize: control.iconSize
        iconWeight: control.iconWeight
        color: control.foreground
        font: control.font
        spacing: control.spacing
        iconAfterText: control.iconAfterText
    }

    background: Rectangle {
        // Named after the look: "plate", "filled" …
        objectName: control.kind
        implicitWidth: control.kind === "plate" ? 26 : 0
        implicitHeight: control.kind === "plain" ? 0 : control.kind === "plate" ? 26
                      : control.kind === "filled" ? 24 : 28
        visible: control.kind !== "plain"
        radius: control.radius
        color: {
            switch (control.kind) {
            case "bordered":
                return control.hovered && control.enabled ? Theme.subtleFill : "transparent"
            case "filled":
                if (control.destructive)
                    return Qt.rgba(Theme.destructive.r, Theme.destructive.g, Theme.destructive.b,
                                   control.hovered ? 0.9 : 0.8)
                if (control.highlighted)
                    return Theme.accent
                return control.hovered ? Theme.subtleFill : Theme.controlFill
            case "inverted":
                return Theme.primaryText
            case "plate":
                return Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.09)
            case "tinted":
                return Qt.rgba(Theme.destructive.r, Theme.destructive.g, Theme.destructive.b,
                               control.hovered ? 0.18 : 0.10)
            }
            return "transparent"
        }
        border.width: control.kind === "bordered" ? 1 : control.kind === "filled" ? 0.5 : 0
        border.color: Theme.hairline
        // The plate shows only under the pointer, fading in and out with an ease-out curve.
        opacity: control.kind !== "plate" || control.hovered ? 1 : 0

        Behavior on color {
            ColorAnimation {
                duration: Theme.springDuration
                // qmllint's 6.4 type data has no easing curves; the property exists at run time.
                easing: Theme.springEasing // qmllint disable
            }
        }
        Behavior on opacity {
            // The standard ease-out curve (0, 0, 0.58, 1) over 0.12 s.
            NumberAnimation {
                duration: 120
                easing.type: Easing.Bezier // qmllint disable
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] // qmllint disable
            }
        }

        // The light of the pointer on an inverted button.
        Rectangle {
            anchors.fill: parent
            visible: control.kind === "inverted" && control.hoverLight
            radius: parent.radius
            color: Qt.rgba(1, 1, 1, control.hovered ? 0.08 : 0)
            Behavior on color {
                ColorAnimation {
                    duration: Theme.springDuration
                    easing: Theme.springEasing // qmllint disable
                }
            }
        }
    }

    containmentMask: hitMargin > 0 ? widenedHitArea : null
    QtObject {
        id: widenedHitArea
        function contains(point: point): bool {
            return point.x >= -control.hitMargin && point.y >= -control.hitMargin
                && point.x <= control.width + control.hitMargin && point.y <= control.height + control.hitMargin
        }
    }

    FocusRing {
        visible: control.visualFocus
        cornerRadius: control.radius
    }

    Styled.ToolTip.visible: hovered && help !== "" && showsHelp
    Styled.ToolTip.delay: helpDelay
    Styled.ToolTip.text: help
}
