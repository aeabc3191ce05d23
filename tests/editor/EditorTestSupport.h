#pragma once

// Shared by the editor tests: fixture sessions copied from templates made once per test program, an
// editor model opened on them with hooks that count their calls, and the event-loop helpers of the web
// tests.

#include "app/PreferenceStore.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "model/JsonFileWriter.h"
#include "pulse/NullAudioOutput.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

namespace fs = std::filesystem;

// A fixture session made with tests/fixtures/make-session `options`, once per program, copied into
// `destination`.
inline void copySession(const std::string& options, const fs::path& destination) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TemporaryFolder>> templates;
    const std::lock_guard lock(mutex);
    auto& made = templates[options];
    if (!made) {
        made = std::make_unique<TemporaryFolder>("editor-template");
        makeSession(made->path() / "session", options);
    }
    fs::copy(made->path() / "session", destination, fs::copy_options::recursive);
}

inline Json readMetadata(const fs::path& session) {
    return readJsonFile(session / "metadata.json");
}

// What the hooks were called with.
struct HookCalls {
    std::vector<BackgroundStyle> background;
    std::vector<double> padding;
    std::vector<CanvasAspectRatio> ratio;
    std::vector<CursorEditConfiguration> cursor;
    int customBackgrounds = 0;
    std::vector<QUrl> opened;
    int dismissed = 0;

    int total() const {
        return static_cast<int>(background.size() + padding.size() + ratio.size() + cursor.size()) +
               customBackgrounds;
    }
};

// Playback options of the editor tests: the GPU preview when asked for, and a silent sound output on the
// host clock (no sound server needed).
inline EditorPlayback::Options silentPlayback(bool livePreview) {
    return EditorPlayback::Options{livePreview, std::make_unique<NullAudioOutput>()};
}

struct EditorSession {
    TemporaryFolder scratch{"editor"};
    fs::path session = scratch / "quorvane-2025-03-01-101530";
    HookCalls calls;
    EditorHandOverSettings settings;
    EditorHooks hooks;

    explicit EditorSession(const std::string& options = "") {
        application();
        copySession(options, session);
        settings.openedAt = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30));
        settings.backgroundStyle = BackgroundStyle::solidInk;
        hooks.onBackgroundChange = [this](BackgroundStyle style, std::optional<std::string>, QImage) {
            calls.background.push_back(style);
        };
        hooks.onBackgroundPaddingChange = [this](double p) { calls.padding.push_back(p); };
        hooks.onCanvasAspectRatioChange = [this](CanvasAspectRatio r) { calls.ratio.push_back(r); };
        hooks.onCursorConfigurationChange = [this](const CursorEditConfiguration& c) {
            calls.cursor.push_back(c);
        };
        hooks.onCustomBackgroundsChange = [this](const std::vector<CustomBackgroundItem>&,
                                                 std::optional<Uuid>) { ++calls.customBackgrounds; };
        hooks.openSharedURL = [this](const QUrl& url) { calls.opened.push_back(url); };
        hooks.onDismiss = [this] { ++calls.dismissed; };
    }

    std::unique_ptr<EditorViewModel> open(bool livePreview = false,
                                          std::shared_ptr<PreferenceStore> preferences = nullptr) {
        auto model =
            std::make_unique<EditorViewModel>(makeEditorStartingValues(session, settings), hooks, preferences,
                                              std::make_unique<EditorPlayback>(silentPlayback(livePreview)));
        calls = HookCalls{};
        return model;
    }
};

// Lets queued work (the coalesced preview refresh) run.
inline void drainEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace qv::test
