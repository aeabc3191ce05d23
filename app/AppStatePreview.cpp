#include "app/AppState.h"

#include <QWindow>

namespace qv {

void AppState::openPreview(const std::filesystem::path& sessionDirectory) {
    // One editor at a time: the previous one goes without its close question and keeps its folder. Its
    // dismissal runs as it closes (forgetting it and showing the main window).
    if (QWindow* previous = m_previewWindow; previous && m_previewWindowOpener) {
        m_previewWindowOpener->closePreview(previous);
    }
    if (!m_previewWindowOpener) {
        showMainWindow();
        return;
    }
    QWindow* window = m_previewWindowOpener->openPreview(*this, sessionDirectory);
    if (m_previewWindow != window) {
        m_previewWindow = window;
        emit previewWindowChanged();
    }
}

void AppState::previewWindowDidClose() {
    if (m_previewWindow) {
        m_previewWindow = nullptr;
        emit previewWindowChanged();
    }
    showMainWindow();
}

} // namespace qv
