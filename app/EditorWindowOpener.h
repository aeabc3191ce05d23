#pragma once

#include <filesystem>

class QWindow;

namespace qv {

class AppState;

/// What the application core needs of the editor to hand a finished recording over. The editor sits in
/// a layer above the application (it reads AppState and reports back to it), so the application never
/// names it: the program, which links both, makes the editor's implementation and gives it to AppState.
///
/// GUI thread only.
class EditorWindowOpener {
public:
    virtual ~EditorWindowOpener() = default;

    /// Creates the editor window on `sessionDirectory` with `state`'s presentation settings, wires the
    /// editor's reports back to `state`, shows it centred and in front, and returns it. When the window
    /// is about to close it calls `state.editorWindowClosed()` once.
    virtual QWindow* openEditor(AppState& state, const std::filesystem::path& sessionDirectory) = 0;

    /// Closes `window` (one this opener made) without asking: the session folder stays on disk.
    virtual void closeEditor(QWindow* window) = 0;
};

} // namespace qv
