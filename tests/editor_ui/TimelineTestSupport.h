#pragma once

// Shared by the timeline tests: fixture sessions made once per program and copied, and an editor model
// opened on one with a silent sound output.

#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "model/JsonFileWriter.h"
#include "pulse/NullAudioOutput.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qv::test {

// An editor session on a fixture made with tests/fixtures/make-session `options` (once per program).
struct TimelineSession {
    TemporaryFolder scratch{"timeline"};
    std::filesystem::path session = scratch / "quorvane-2025-03-01-101530";

    explicit TimelineSession(const std::string& options = "") {
        application();
        static std::map<std::string, std::unique_ptr<TemporaryFolder>> templates;
        auto& made = templates[options];
        if (!made) {
            made = std::make_unique<TemporaryFolder>("timeline-template");
            makeSession(made->path() / "session", options);
        }
        std::filesystem::copy(made->path() / "session", session, std::filesystem::copy_options::recursive);
    }

    std::unique_ptr<EditorViewModel> open(bool livePreview = false) const {
        EditorHandOverSettings settings;
        settings.openedAt = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30));
        return std::make_unique<EditorViewModel>(makeEditorStartingValues(session, settings), EditorHooks{},
                                                 nullptr,
                                                 std::make_unique<EditorPlayback>(EditorPlayback::Options{
                                                     livePreview, std::make_unique<NullAudioOutput>()}));
    }

    Json metadata() const { return readJsonFile(session / "metadata.json"); }
};

} // namespace qv::test
