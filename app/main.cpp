#include "app/QuorvaneApp.h"

#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// The QML types of app/ and recorder_ui/ live in static plugins.
Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_RecorderPlugin)
// The editor window, which a stopped recording opens in.
Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

int main(int argc, char** argv) {
    // The main window shows the recorder window's page once the user is signed in and onboarded.
    return qv::QuorvaneApp::main(argc, argv,
                                 QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Recorder/SetupView.qml")));
}
