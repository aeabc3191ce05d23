#pragma once

// The editor window the window benchmarks measure: a session opened as the application hands it over,
// silent output on the host clock, shown on the desktop.

#include "editor/PreviewPlayback.h"
#include "editor/PreviewStartingValues.h"
#include "editor/PreviewViewModel.h"
#include "editor_ui/PreviewWindow.h"
#include "pulse/NullAudioOutput.h"

#include <QDateTime>
#include <QQmlEngine>

#include <memory>
#include <string>

namespace qv::bench {

struct EditorWindowBench {
    QQmlEngine engine;
    std::unique_ptr<PreviewWindow> window;

    /// Opens `session` with `settings` (the time it was opened is set here), on the GPU surface unless
    /// `composed`, and shows the window.
    EditorWindowBench(const std::string& session, bool composed,
                      PreviewHandOverSettings settings = PreviewHandOverSettings{}) {
        settings.openedAt = QDateTime::currentDateTime();
        PreviewPlayback::Options options;
        options.gpuPreviewAvailable = !composed;
        options.audioOutput = std::make_unique<NullAudioOutput>();
        auto model = std::make_unique<PreviewViewModel>(
            makePreviewStartingValues(session, settings), PreviewHooks{}, nullptr,
            std::make_unique<PreviewPlayback>(std::move(options)));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = std::make_unique<PreviewWindow>(&engine, std::move(model));
        window->present();
    }
    ~EditorWindowBench() { window.reset(); } // before its engine
};

} // namespace qv::bench
