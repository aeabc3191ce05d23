import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// A button that shows only its icon, in a square of the kind's size ("bordered" 28, "plate" 26; others as
// the screen sizes them). `help` is both its tool tip and its accessible name. Everything else is a
// Button's: the looks, Tab, Space and Return, the focus ring.
Button {
    id: control

    implicitWidth: implicitHeight
    leftPadding: 0
    rightPadding: 0
    display: T.AbstractButton.IconOnly

    Accessible.name: help
}
