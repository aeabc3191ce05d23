#pragma once

// Shared by the timeline tests: the process's application object (a QGuiApplication for the UI tests),
// fixture sessions made once per program and copied, and an editor model opened on one with a silent
// sound output.

#include "editor/PreviewStartingValues.h"
#include "editor/PreviewViewModel.h"
#include "model/JsonFileWriter.h"
#include "pulse/NullAudioOutput.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qv::test {

inline QCoreApplication& timelineApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_editor_ui";
        static char* argv[] = {name, nullptr};
#ifdef QV_EDITOR_UI_ui
        new QGuiApplication(argc, argv); // lives until the process ends
#else
        new QCoreApplication(argc, argv);
#endif
    }
    return *QCoreApplication::instance();
}

// Named apart from the web tests' processUntil, which the editor window's tests in the same program use:
// two inline functions of one name with different bodies would leave the linker to pick one for both.
inline bool processTimelineUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    timelineApplication();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// An editor session on a fixture made with tests/fixtures/make-session `options` (once per program).
struct TimelineSession {
    TemporaryFolder scratch{"timeline"};
    std::filesystem::path session = scratch / "quorvane-2025-03-01-101530";

    explicit TimelineSession(const std::string& options = "") {
        timelineApplication();
        static std::map<std::string, std::unique_ptr<TemporaryFolder>> templates;
        auto& made = templates[options];
        if (!made) {
            made = std::make_unique<TemporaryFolder>("timeline-template");
            makeSession(made->path() / "session", options);
        }
        std::filesystem::copy(made->path() / "session", session, std::filesystem::copy_options::recursive);
    }

    std::unique_ptr<PreviewViewModel> open(bool livePreview = false) const {
        PreviewHandOverSettings settings;
        settings.openedAt = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30));
        return std::make_unique<PreviewViewModel>(makePreviewStartingValues(session, settings),
                                                  PreviewHooks{}, nullptr,
                                                  std::make_unique<PreviewPlayback>(PreviewPlayback::Options{
                                                      livePreview, std::make_unique<NullAudioOutput>()}));
    }

    Json metadata() const { return readJsonFile(session / "metadata.json"); }
};

} // namespace qv::test
