#pragma once

#include "app/AppState.h"
#include "app/EditorWindowOpener.h"
#include "editor/EditorHooks.h"
#include "editor/EditorStartingValues.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>

class QQmlEngine;

namespace qv {

class EditorWindow;
class UploadSession;

// The editor's side of the hand-over from the application: makes the editor model for a finished
// recording from AppState's presentation settings and the export preferences, wires the model's hooks
// back to AppState (sign-in, upload, browser, Downloads copy, the look becoming the next recording's
// default, dismissal), and opens the editor window in `engine`, where it prepares the editor's content
// as soon as the event loop runs. The program makes it and gives it to AppState. GUI thread only.
class EditorWindowOpenerService : public QObject, public EditorWindowOpener {
    Q_OBJECT

public:
    explicit EditorWindowOpenerService(QQmlEngine* engine, QObject* parent = nullptr);

    QWindow* openEditor(AppState& state, const std::filesystem::path& sessionDirectory) override;
    void closeEditor(QWindow* window) override;

    // What the hand-over takes from AppState and its preference store, at `now`.
    static EditorHandOverSettings handOverSettings(const AppState& state, const QDateTime& now);
    // The model's hooks for `state` (held weakly: once it is gone the hooks do nothing, and the sign-in
    // fails), uploading through `uploads`; `window` is closed by the model's dismissal.
    static EditorHooks hooksFor(AppState& state, std::shared_ptr<UploadSession> uploads,
                                const std::function<void()>& dismiss);
    // Whether the live GPU preview can be drawn in this process: Qt Quick draws with OpenGL and a GPU
    // renderer can be made in a context like its own. Probed once.
    static bool gpuSurfaceAvailable();

private:
    QQmlEngine* m_engine = nullptr;
};

} // namespace qv
