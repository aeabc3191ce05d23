#include "app/QuorvaneApp.h"

#include <QtQml/qqmlextensionplugin.h>

// The QML types of app/ live in a static plugin.
Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
// The editor window, which a stopped recording opens in.
Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

int main(int argc, char** argv) {
    return qv::QuorvaneApp::main(argc, argv);
}
