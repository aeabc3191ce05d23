import QtQuick
import QtQuick.Controls as Styled
import Quorvane.Editor
import Quorvane.Controls

// The add tile and the section headers are made by this file's own Loader and inline component, bound
// to its creation context (Qt 6.4 refuses that under "ComponentBehavior: Bound"); qmllint cannot see it.
// qmllint disable unqualified

// The background tab of the inspector: the solid, gradient and painting presets and the user's own
// backgrounds as grids of square swatches. Writes every change through the model's look; keeps none
// itself.
Column {
    id: tab

    required property EditorViewModel viewModel
    required property LookEditor look

    // The swatch grid: this many flexible columns of at least this width, this far apart.
    property int gridColumns: 8
    property real gridMinimumColumnWidth: 10
    property real gridSpacing: 8

    readonly property EditorPresentation presentation: viewModel.presentation
    readonly property int columns: Math.max(1, Math.min(gridColumns,
        Math.floor((width + gridSpacing) / (gridMinimumColumnWidth + gridSpacing))))
    readonly property real cellWidth: (width - (columns - 1) * gridSpacing) / columns
    readonly property var customItems: tab.presentation.customBackgroundItems
    readonly property int maximumCustom: 8

    spacing: 14

    Repeater {
        model: [
            { category: "solid", title: "Solid" },
            { category: "gradient", title: "Gradient" },
            { category: "painting", title: "Orsine Varel" }
        ]
        delegate: Column {
            id: section
            required property var modelData
            readonly property var styles: tab.look.presetStyles(modelData.category)
            objectName: "presetSection-" + modelData.category
            width: tab.width
            spacing: 8

            SectionHeader {
                title: section.modelData.title
                countText: "· " + section.styles.length
                showsInfo: section.modelData.category === "painting"
            }
            Grid {
                columns: tab.columns
                rowSpacing: 8
                columnSpacing: tab.gridSpacing
                Repeater {
                    model: section.styles
                    delegate: EditorBackgroundSwatch {
                        required property string modelData
                        width: tab.cellWidth
                        look: tab.look
                        style: modelData
                        category: section.modelData.category
                        isSelected: tab.presentation.backgroundStyle === modelData
                        onClicked: tab.presentation.setBackgroundStyle(modelData)
                    }
                }
            }
        }
    }

    Column {
        objectName: "customSection"
        width: tab.width
        spacing: 8

        SectionHeader {
            objectName: "customHeader"
            title: "Custom"
            countText: "· " + tab.customItems.length + "/" + tab.maximumCustom
        }
        Grid {
            columns: tab.columns
            rowSpacing: 8
            columnSpacing: tab.gridSpacing
            // By position, so that an edit of an item keeps its swatch (and an open editor) in place.
            Repeater {
                model: tab.presentation.customBackgroundCount
                delegate: CustomBackgroundSwatch {
                    required property int index
                    width: tab.cellWidth
                    look: tab.look
                    item: tab.customItems[index] ?? ({})
                    isSelected: tab.presentation.backgroundStyle === "Custom"
                                && tab.presentation.selectedCustomBackgroundID === item.id
                    onSelected: tab.presentation.selectCustomBackground(item.id)
                    onUpdated: kind => {
                        if (kind.kind === "solid")
                            tab.presentation.replaceWithSolid(item.id, kind.hex)
                        else
                            tab.presentation.replaceWithGradient(item.id, kind.hex0, kind.hex1, kind.angle)
                    }
                    onRemoved: tab.presentation.removeCustomBackground(item.id)
                }
            }
            Loader {
                active: tab.presentation.customBackgroundCount < tab.maximumCustom
                visible: active
                width: tab.cellWidth
                height: tab.cellWidth
                sourceComponent: CustomAddTile {
                    width: tab.cellWidth
                    look: tab.look
                    presentation: tab.presentation
                }
            }
        }
    }

    component SectionHeader: Row {
        id: header
        property string title
        property string countText
        property bool showsInfo: false
        height: 16
        spacing: 6
        Text {
            textFormat: Text.PlainText
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.title.toUpperCase()
            color: Theme.tertiaryText
            font.family: Theme.font(9.5, Font.DemiBold).family
            font.pointSize: 9.5 * 0.75 // 9.5 px
            font.weight: Font.DemiBold
            font.letterSpacing: 1.4
        }
        Text {
            textFormat: Text.PlainText
            objectName: "sectionCount"
            anchors.verticalCenter: parent.verticalCenter
            text: header.countText
            color: Theme.tertiaryText
            opacity: 0.6
            font.family: Theme.font(9.5, Font.Normal).family
            font.pointSize: 9.5 * 0.75 // 9.5 px
        }
        IconButton {
            visible: header.showsInfo
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            objectName: "paintingInfoButton"
            kind: "plain"
            radius: 7
            icon.name: "info.circle"
            icon.width: 11
            foreground: Qt.rgba(Theme.tertiaryText.r, Theme.tertiaryText.g, Theme.tertiaryText.b, 0.7)
            Accessible.name: "About the Orsine Varel backgrounds"
            onClicked: paintingInfo.visible ? paintingInfo.close() : paintingInfo.open()
            Styled.Popup {
                id: paintingInfo
                objectName: "paintingInfoPopover"
                y: 20
                x: -width / 2
                width: 320
                padding: 14
                margins: 8
                // Escape reaches a popup only while it has the keyboard focus.
                focus: true
                closePolicy: Styled.Popup.CloseOnEscape | Styled.Popup.CloseOnPressOutsideParent
                background: Rectangle {
                    radius: 10
                    color: Theme.elevatedBackground
                    border.width: 0.5
                    border.color: Theme.hairline
                }
                contentItem: Column {
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        text: "Free for commercial use · CC0"
                        color: Theme.tertiaryText
                        font.family: Theme.font(9.5, Font.DemiBold).family
                        font.pointSize: 9.5 * 0.75 // 9.5 px
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.4
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: paintingInfo.availableWidth
                        text: "These works are made available by The Art Institute of Chicago under Creative Commons Zero (CC0). The museum offers free, unrestricted use of images believed to be in the public domain."
                        color: Theme.primaryText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    Column {
                        width: paintingInfo.availableWidth
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            text: "SUGGESTED CAPTIONS"
                            color: Theme.tertiaryText
                            opacity: 0.85
                            font.family: Theme.font(9, Font.DemiBold).family
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.2
                        }
                        Repeater {
                            model: tab.look.paintingCaptions()
                            delegate: Text {
                                textFormat: Text.PlainText
                                required property string modelData
                                objectName: "paintingCaption"
                                width: paintingInfo.availableWidth
                                text: modelData
                                color: Theme.secondaryText
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    Button {
                        objectName: "openAccessLink"
                        kind: "plain"
                        text: "View Open Access policy"
                        icon.name: "arrow.up.right.square"
                        icon.width: 10
                        iconAfterText: true
                        foreground: Theme.accent
                        help: tab.look.openAccessPolicyAddress()
                        Accessible.role: Accessible.Link
                        onClicked: {
                            tab.look.openAddress(tab.look.openAccessPolicyAddress())
                            paintingInfo.close()
                        }
                    }
                }
            }
        }
    }
}
