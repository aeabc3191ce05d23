#pragma once

#include <QtPlugin>

#include <filesystem>

class QQmlEngine;
class QWindow;

namespace qv {

class AppState;

/// What the application core needs of the editor to hand a finished recording over. The editor sits in
/// a layer above the application (it reads AppState and reports back to it), so the application never
/// names it: the editor's QML module provides an object with this interface as its singleton
/// "PreviewWindowOpener", which the program finds through the QML engine (AppState::
/// findPreviewWindowOpener). A build without the editor module simply has no opener.
///
/// GUI thread only.
class PreviewWindowOpener {
public:
    virtual ~PreviewWindowOpener() = default;

    /// Creates the editor window on `sessionDirectory` with `state`'s presentation settings, wires the
    /// editor's reports back to `state`, shows it centred and in front, and returns it. When the window
    /// is about to close it calls `state.previewWindowDidClose()` once.
    virtual QWindow* openPreview(AppState& state, const std::filesystem::path& sessionDirectory) = 0;

    /// Closes `window` (one this opener made) without asking: the session folder stays on disk.
    virtual void closePreview(QWindow* window) = 0;
};

} // namespace qv

#define QV_PREVIEW_WINDOW_OPENER_IID "com.quorvane.PreviewWindowOpener/1.0"
Q_DECLARE_INTERFACE(qv::PreviewWindowOpener, QV_PREVIEW_WINDOW_OPENER_IID)
