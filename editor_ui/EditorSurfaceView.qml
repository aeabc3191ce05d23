import QtQuick
import Quorvane.Editor

// The components below are loaded by this file's own Loaders and Repeater, which bind them to their
// creation context (Qt 6.4 refuses that under "ComponentBehavior: Bound"); qmllint cannot see it.
// qmllint disable unqualified

// What fills the preview card: the live GPU preview while the editor draws it, otherwise the player's
// composed picture. Chosen again whenever the playback part switches.
Item {
    id: surface

    required property EditorViewModel viewModel
    readonly property bool gpu: viewModel.playback.usesGpuSurface

    Loader {
        anchors.fill: parent
        sourceComponent: surface.gpu ? gpuSurface : playerPicture
    }

    Component {
        id: gpuSurface
        GpuSurfaceItem {
            objectName: "gpuSurface"
            viewModel: surface.viewModel
        }
    }

    Component {
        id: playerPicture
        PlayerPictureItem {
            objectName: "playerPicture"
            viewModel: surface.viewModel
        }
    }
}
