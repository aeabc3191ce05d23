#pragma once

// The editor window the window benchmarks measure: a session opened as the application hands it over,
// silent output on the host clock, shown on the desktop.

#include "editor/EditorPlayback.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/EditorWindow.h"
#include "pulse/NullAudioOutput.h"

#include <QDateTime>
#include <QQmlEngine>

#include <memory>
#include <string>

namespace qv::bench {

struct EditorWindowBench {
    std::unique_ptr<QQmlEngine> ownEngine;
    std::unique_ptr<EditorWindow> window;

    /// Opens `session` with `settings` (the time it was opened is set here), on the GPU surface unless
    /// `composed`, and shows the window: in `engine`, as the application does, else in an engine of its own.
    EditorWindowBench(const std::string& session, bool composed,
                      EditorHandOverSettings settings = EditorHandOverSettings{},
                      QQmlEngine* engine = nullptr) {
        settings.openedAt = QDateTime::currentDateTime();
        EditorPlayback::Options options;
        options.gpuSurfaceAvailable = !composed;
        options.audioOutput = std::make_unique<NullAudioOutput>();
        auto model =
            std::make_unique<EditorViewModel>(makeEditorStartingValues(session, settings), EditorHooks{},
                                              nullptr, std::make_unique<EditorPlayback>(std::move(options)));
        if (!engine) {
            ownEngine = std::make_unique<QQmlEngine>();
            ownEngine->addImportPath(QStringLiteral("qrc:/qt/qml"));
            engine = ownEngine.get();
        }
        window = std::make_unique<EditorWindow>(engine, std::move(model));
        window->present();
    }
    ~EditorWindowBench() { window.reset(); } // before its engine
};

} // namespace qv::bench
