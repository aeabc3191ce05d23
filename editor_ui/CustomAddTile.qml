import QtQuick
import QtQuick.Controls as Styled
import QtQuick.Dialogs
import QtQuick.Shapes
import Quorvane.Editor
import Quorvane.Controls

// The dashed tile that adds a user background: "Image…" opens the image picker, "Solid color…" and
// "Gradient…" add a colour or gradient at once and open its editor below the tile, where every change
// goes to the new item.
Button {
    id: tile

    required property LookEditor look
    required property EditorPresentation presentation
    // The background just added from this tile and the kind it was added with; "" / null when idle.
    property string pendingItemID: ""
    property var pendingKind: null

    // Adds an item of `kind`; when the model takes it, opens its editor.
    function makePendingItem(kind) {
        const id = kind.kind === "solid" ? tile.presentation.addSolidBackground(kind.hex)
                                         : tile.presentation.addGradientBackground(kind.hex0, kind.hex1, kind.angle)
        if (id === "")
            return
        tile.pendingKind = kind
        tile.pendingItemID = id
    }

    objectName: "customAddTile"
    height: width
    kind: "plain"
    radius: 6
    icon.name: "plus"
    icon.width: 14
    iconWeight: 1.6
    foreground: Theme.tertiaryText
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Add background"

    onClicked: menu.popup(0, tile.height + 4)

    // The dashed outline (a child rather than the background: its path names itself).
    Shape {
        anchors.fill: parent
        z: -1
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            id: outline
            strokeColor: Qt.rgba(Theme.hairline.r, Theme.hairline.g, Theme.hairline.b,
                                 Theme.hairline.a * 0.6)
            strokeWidth: 0.5
            strokeStyle: ShapePath.DashLine
            // Dash lengths are in stroke widths: 3 drawn, 2 left out.
            dashPattern: [6, 4]
            fillColor: "transparent"
            readonly property real i: 0.25
            readonly property real w: tile.width - 0.5
            readonly property real h: tile.height - 0.5
            readonly property real r: 5.75
            startX: i + r; startY: i
            PathLine { x: outline.w - outline.r; y: outline.i }
            PathArc { x: outline.w; y: outline.i + outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.w; y: outline.h - outline.r }
            PathArc { x: outline.w - outline.r; y: outline.h; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.i + outline.r; y: outline.h }
            PathArc { x: outline.i; y: outline.h - outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.i; y: outline.i + outline.r }
            PathArc { x: outline.i + outline.r; y: outline.i; radiusX: outline.r; radiusY: outline.r }
        }
    }
    Menu {
        id: menu
        objectName: "customAddMenu"
        MenuItem {
            objectName: "addMenu-Image"
            text: "Image…"
            onTriggered: if (tile.presentation.canAddCustomBackground) imageDialog.open()
        }
        MenuItem {
            objectName: "addMenu-Solid"
            text: "Solid color…"
            onTriggered: tile.makePendingItem({ kind: "solid", hex: "3B82F6" })
        }
        MenuItem {
            objectName: "addMenu-Gradient"
            text: "Gradient…"
            onTriggered: tile.makePendingItem({ kind: "gradient", hex0: "3B82F6", hex1: "A855F7", angle: 135 })
        }
    }

    FileDialog {
        id: imageDialog
        objectName: "backgroundImageDialog"
        // The tile is made before its tab is placed in the editor window, so the dialog's own guess of
        // its window comes back empty, and a dialog without a window never shows.
        parentWindow: tile.Window.window
        title: "Choose a background image"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff *.heic)"]
        onAccepted: tile.presentation.addBackgroundImage(selectedFile)
    }

    Styled.Popup {
        id: pendingPopup
        objectName: "pendingEditorPopup"
        visible: tile.pendingItemID !== ""
        y: tile.height + 6
        x: Math.min(0, tile.width / 2 - width / 2)
        padding: 12
        margins: 8
        // Escape reaches a popup only while it has the keyboard focus.
        focus: true
        closePolicy: Styled.Popup.CloseOnEscape | Styled.Popup.CloseOnPressOutside
        onClosed: { tile.pendingItemID = ""; tile.pendingKind = null }
        background: Rectangle {
            radius: 10
            color: Theme.elevatedBackground
            border.width: 0.5
            border.color: Theme.hairline
        }
        contentItem: Loader {
            active: tile.pendingItemID !== "" && tile.pendingKind !== null
            sourceComponent: CustomBackgroundEditor {
                look: tile.look // qmllint disable
                kind: tile.pendingKind // qmllint disable
                onUpdate: k => {
                    if (k.kind === "solid") // qmllint disable
                        tile.presentation.replaceWithSolid(tile.pendingItemID, k.hex) // qmllint disable
                    else
                        tile.presentation.replaceWithGradient(tile.pendingItemID, k.hex0, k.hex1, k.angle) // qmllint disable
                }
            }
        }
    }
}
