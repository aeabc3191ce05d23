// The QML modules the editor's UI tests load. They are linked in statically, and a module's plugin is
// imported once per program, so here rather than in each file that opens a window.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)
