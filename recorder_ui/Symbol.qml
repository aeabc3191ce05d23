import QtQuick

// A symbol image of the recorder window, drawn in white at `size` pixels high.
Image {
    id: symbol

    required property string name
    property real size: 12

    source: "icons/" + name + ".svg"
    sourceSize.width: Math.ceil(size * 2) // qmllint disable
    sourceSize.height: Math.ceil(size * 2) // qmllint disable
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
}
