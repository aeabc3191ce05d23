import QtQuick
import Quorvane.App
import Quorvane.Controls

// Stands in for the recorder window's page in the root view's tests (the page lives in a module above
// this one): a plain page in the theme's background colour.
Rectangle {
    required property AppState appState
    color: Theme.background
}
