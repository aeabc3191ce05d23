// The quorvane program: the one place where the application meets the layers above it. The recorder
// window's page, the capture-target pickers and the editor are made here and handed to the application,
// which cannot name them itself.

#include "app/QuorvaneApp.h"
#include "editor_ui/EditorWindowOpenerService.h"
#include "recorder_ui/RecorderCaptureTargetPickers.h"

#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// The QML types of every window live in static plugins, registered before any QML loads.
Q_IMPORT_QML_PLUGIN(Quorvane_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_RecorderPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

int main(int argc, char** argv) {
    qv::ProgramParts parts;
    parts.recorderPage = QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Recorder/SetupView.qml"));
    parts.makePickers =
        [](std::shared_ptr<qv::PreferenceStore> store) -> std::shared_ptr<qv::CaptureTargetPickers> {
        return std::make_shared<qv::RecorderCaptureTargetPickers>(std::move(store));
    };
    parts.makeEditorOpener = [](QQmlEngine& engine) -> std::unique_ptr<qv::EditorWindowOpener> {
        return std::make_unique<qv::EditorWindowOpenerService>(&engine);
    };
    return qv::QuorvaneApp::main(argc, argv, parts);
}
