import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// The line between groups of a Menu's entries.
T.MenuSeparator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: 2
    verticalPadding: 6

    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.hairline
    }
}
