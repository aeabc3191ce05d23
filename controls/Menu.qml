import QtQuick
import QtQuick.Templates as T
import Quorvane.Controls

// A pop-up menu in the theme of the window it opens in (a dark window opens a dark menu): the elevated
// background in a rounded frame, MenuItems and MenuSeparators in it. The arrow keys move between the
// items, Return or Space chooses one, Escape closes the menu.
T.Menu {
    id: control

    // The narrowest the menu gets, however short its entries.
    property real minimumWidth: 160

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: 4
    bottomPadding: 4
    leftPadding: 4
    rightPadding: 4
    margins: 0
    overlap: 1
    font.pixelSize: 13

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                                   : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: control.minimumWidth
        implicitHeight: 32
        radius: 8
        color: Theme.elevatedBackground
        border.width: 0.5
        border.color: Theme.strongHairline
    }
}
