// The application state's side of the capture-target pickers: the awaited window chooser and region
// selector, and the region overlay shown while a region is recorded.

#include "app/AppState.h"

#include "platform/PlatformError.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace qv {

void AppState::setCaptureTargetPickers(std::shared_ptr<CaptureTargetPickers> pickers) {
    m_captureTargetPickers = std::move(pickers);
}

QCoro::Task<std::optional<ShareableWindow>> AppState::selectWindowForRecordingAsync() {
    const bool mainWasVisible = isMainWindowVisible();
    if (mainWasVisible) {
        hideMainWindow();
    }
    if (!m_captureTargetPickers || m_windowSelector) {
        if (mainWasVisible) {
            showMainWindow();
        }
        co_return std::nullopt;
    }
    QPointer<AppState> self(this);
    // The chooser's answer, set exactly once; the waiting below ends when it is there.
    auto answer = std::make_shared<std::optional<std::optional<uint32_t>>>();
    m_windowSelector = m_captureTargetPickers->presentWindowChooser(
        [self](std::function<void(std::vector<ShareableWindow>)> reply) {
            if (!self) {
                reply({});
                return;
            }
            // The sources' own list, freshly read: the capturable windows in stacking order, bottom to top.
            [](QPointer<AppState> state,
               std::function<void(std::vector<ShareableWindow>)> deliver) -> QCoro::Task<void> {
                QCoro::Task<void> loading = state->loadShareableContent();
                co_await loading;
                deliver(state ? state->sources()->availableWindows() : std::vector<ShareableWindow>{});
            }(self, std::move(reply));
        },
        [self](std::optional<ShareableWindow> window) {
            if (self) {
                self->sources()->setSelectedWindow(window);
            }
        },
        [self, answer](std::optional<uint32_t> windowID) {
            *answer = windowID;
            // Released after the chooser's own call has returned.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    self->m_windowSelector.reset();
                    emit self->windowSelectorChanged();
                }
            });
        });
    emit windowSelectorChanged();
    while (!answer->has_value() || m_windowSelector) {
        co_await qCoro(this, &AppState::windowSelectorChanged);
    }
    if (mainWasVisible) {
        showMainWindow();
    }
    const std::optional<uint32_t> windowID = **answer;
    if (!windowID) {
        co_return std::nullopt;
    }
    for (const ShareableWindow& w : m_sources->availableWindows()) {
        if (w.windowID == *windowID) {
            co_return w;
        }
    }
    // Chosen but gone meanwhile: the start names it as no longer available.
    ShareableWindow gone;
    gone.windowID = *windowID;
    gone.isOnScreen = true;
    co_return gone;
}

void AppState::cancelWindowSelection() {
    if (m_windowSelector) {
        m_windowSelector->cancel();
    }
}

QCoro::Task<std::optional<PickedRegion>> AppState::selectRegionAsync() {
    const bool mainWasVisible = isMainWindowVisible();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!m_captureTargetPickers || m_regionSelector || screen == nullptr) {
        co_return std::nullopt;
    }
    // The main screen's display identifier: the monitor it shows.
    std::optional<uint32_t> displayID;
    try {
        const ShareableContent content = ShareableContent::current();
        const QRect g = screen->geometry();
        if (const ShareableDisplay* d =
                content.displayContaining(Rect(g.x(), g.y(), g.width(), g.height()))) {
            displayID = d->displayID;
        }
    } catch (const PlatformError&) {
    }
    if (!displayID) {
        co_return std::nullopt;
    }
    QPointer<AppState> self(this);
    auto answer = std::make_shared<std::optional<std::optional<Rect>>>();
    m_regionSelector =
        m_captureTargetPickers->presentRegionSelector(screen, [self, answer](std::optional<Rect> r) {
            *answer = r;
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    self->m_regionSelector.reset();
                    emit self->regionSelectorChanged();
                }
            });
        });
    emit regionSelectorChanged();
    while (!answer->has_value() || m_regionSelector) {
        co_await qCoro(this, &AppState::regionSelectorChanged);
    }
    if (mainWasVisible) {
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->bringMainWindowToFront();
            }
        });
    }
    if (!**answer) {
        co_return std::nullopt;
    }
    co_return PickedRegion{***answer, *displayID};
}

void AppState::showRegionOverlay(const Rect& region) {
    hideRegionOverlay();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !m_captureTargetPickers) {
        return;
    }
    m_regionOverlay = m_captureTargetPickers->showRegionOverlay(screen, region);
    emit regionOverlayChanged();
}

void AppState::hideRegionOverlay() {
    if (m_regionOverlay) {
        m_regionOverlay->dismiss();
    }
    m_regionOverlay.reset();
    emit regionOverlayChanged();
}

} // namespace qv
