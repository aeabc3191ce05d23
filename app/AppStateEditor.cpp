#include "app/AppState.h"

#include <QWindow>

namespace qv {

void AppState::openEditor(const std::filesystem::path& sessionDirectory) {
    // One editor at a time: the previous one goes without its close question and keeps its folder. Its
    // dismissal runs as it closes (forgetting it and showing the main window).
    if (QWindow* previous = m_editorWindow; previous && m_editorWindowOpener) {
        m_editorWindowOpener->closeEditor(previous);
    }
    if (!m_editorWindowOpener) {
        showMainWindow();
        return;
    }
    QWindow* window = m_editorWindowOpener->openEditor(*this, sessionDirectory);
    if (m_editorWindow != window) {
        m_editorWindow = window;
        emit editorWindowChanged();
    }
}

void AppState::editorWindowClosed() {
    if (m_editorWindow) {
        m_editorWindow = nullptr;
        emit editorWindowChanged();
    }
    showMainWindow();
}

} // namespace qv
