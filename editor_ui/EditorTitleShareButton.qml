import QtQuick
import Quorvane.Editor
import Quorvane.Controls

// The top bar's share control: light on dark, reading "Sharing…" while the clip renders or uploads.
Button {
    id: button
    objectName: "shareButton"

    required property EditorViewModel viewModel

    height: 28
    leftPadding: 12
    rightPadding: 12
    kind: "inverted"
    hoverLight: true
    icon.name: "square.and.arrow.up"
    iconWeight: 1.6
    text: viewModel.shareTitle
    font.weight: Font.DemiBold
    help: viewModel.shareTitle
    enabled: viewModel.canShare
    Accessible.name: "Share"
    onClicked: button.viewModel.share()
}
