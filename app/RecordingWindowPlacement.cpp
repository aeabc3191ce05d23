#include "app/RecordingWindowPlacement.h"

#include "x11/WindowPlacement.h"

#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <chrono>
#include <cstdint>

namespace qv {

using namespace std::chrono_literals;

namespace {

// How long each of our windows gets to leave the recorded area (hide or move, then the window manager's
// frame).
constexpr auto kWindowLeaveLimit = 1500ms;

// A window of ours that is an ordinary window (not a pop-up, tool tip or a click-through overlay that
// draws around the recorded area).
bool isOrdinaryWindow(const QWindow& window) {
    const Qt::WindowType type = window.type();
    return (type == Qt::Window || type == Qt::Dialog) && !(window.flags() & Qt::WindowTransparentForInput);
}

} // namespace

bool RecordingWindowPlacement::isMainWindowVisible() const {
    const QWindow* window = m_mainWindow;
    return window && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
}

void RecordingWindowPlacement::showMainWindow() {
    if (QWindow* window = m_mainWindow) {
        if (window->windowStates() & Qt::WindowMinimized || !window->isVisible()) {
            window->showNormal();
        }
        window->raise();
        window->requestActivate();
    }
}

void RecordingWindowPlacement::bringMainWindowToFront() {
    if (QWindow* window = m_mainWindow; window && isMainWindowVisible()) {
        window->raise();
        window->requestActivate();
    }
}

void RecordingWindowPlacement::hideMainWindow() {
    if (QWindow* window = m_mainWindow) {
        window->hide();
    }
}

void RecordingWindowPlacement::setMainWindowFloating(bool floating) {
    QWindow* window = m_mainWindow;
    if (!window) {
        return;
    }
    // QWindow::setFlag changes the window manager's keep-above state of a mapped window in place (no
    // unmap and map, which would flash the window and lose its position).
    window->setFlag(Qt::WindowStaysOnTopHint, floating);
    if (floating && isMainWindowVisible()) {
        bringMainWindowToFront();
    }
}

QCoro::Task<void> RecordingWindowPlacement::moveOurWindowsOutOf(Rect area,
                                                                std::vector<ShareableDisplay> displays,
                                                                bool mainWindowMayHide) {
    m_windowsHiddenForRecording.clear();
    m_mainWindowPositionBeforeRecording.reset();
    std::vector<uint32_t> leaving;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || (window->windowStates() & Qt::WindowMinimized) ||
            !isOrdinaryWindow(*window)) {
            continue;
        }
        const QRect frame = window->frameGeometry();
        const Rect placed(frame.x(), frame.y(), frame.width(), frame.height());
        const auto overlap = placed.intersection(area);
        if (!overlap || overlap->isEmpty()) {
            continue;
        }
        if (window == m_mainWindow) {
            // Another monitor that the recording does not cover keeps the main window (and its timer) in
            // sight.
            for (const ShareableDisplay& display : displays) {
                const auto covered = display.frame.intersection(area);
                if ((covered && !covered->isEmpty()) || display.frame.width() < frame.width() ||
                    display.frame.height() < frame.height()) {
                    continue;
                }
                m_mainWindowPositionBeforeRecording = window->position();
                const QPoint offset = window->position() - frame.topLeft();
                window->setPosition(QPoint(static_cast<int>(display.frame.midX() - frame.width() / 2.0),
                                           static_cast<int>(display.frame.midY() - frame.height() / 2.0)) +
                                    offset);
                break;
            }
            if (m_mainWindowPositionBeforeRecording) {
                leaving.push_back(static_cast<uint32_t>(window->winId()));
                continue;
            }
            // Its stop button would be the only way to stop: it stays, in the picture.
            if (!mainWindowMayHide) {
                continue;
            }
        }
        leaving.push_back(static_cast<uint32_t>(window->winId()));
        m_windowsHiddenForRecording.emplace_back(window, window->position());
        window->hide();
    }
    if (leaving.empty()) {
        co_return;
    }
    // Off the GUI thread: the wait blocks. Without an X server nothing is recorded either, so its error
    // is of no consequence.
    QFuture<void> waiting = QtConcurrent::run([leaving, area] {
        try {
            for (uint32_t window : leaving) {
                waitUntilWindowLeavesArea(window, area, kWindowLeaveLimit);
            }
        } catch (...) {
        }
    });
    co_await waiting;
}

void RecordingWindowPlacement::bringBackOurWindows() {
    if (m_mainWindowPositionBeforeRecording) {
        if (QWindow* main = m_mainWindow) {
            main->setPosition(*m_mainWindowPositionBeforeRecording);
        }
        m_mainWindowPositionBeforeRecording.reset();
    }
    for (const auto& [window, position] : m_windowsHiddenForRecording) {
        if (window) {
            // Where it was: the window manager would otherwise place it anew.
            window->setPosition(position);
            window->show();
            window->setPosition(position);
        }
    }
    m_windowsHiddenForRecording.clear();
}

} // namespace qv
