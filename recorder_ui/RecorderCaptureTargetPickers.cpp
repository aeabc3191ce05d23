#include "recorder_ui/RecorderCaptureTargetPickers.h"

#include "recorder_ui/RecordingStartDimWindow.h"
#include "recorder_ui/RegionOverlayWindow.h"
#include "recorder_ui/RegionSelectorWindow.h"
#include "recorder_ui/WindowSelectionOverlayController.h"

namespace qv {

namespace {

class Chooser : public CaptureTargetPickers::WindowChooser {
public:
    explicit Chooser(std::unique_ptr<WindowSelectionOverlayController> c)
        : m_controller(std::move(c)) {}
    ~Chooser() override {
        // Dropped before answering: off the screen, without an answer.
        m_controller.release()->deleteLater();
    }
    void cancel() override {
        if (m_controller) {
            m_controller->finish(std::nullopt);
        }
    }

private:
    std::unique_ptr<WindowSelectionOverlayController> m_controller;
};

class Selector : public CaptureTargetPickers::RegionSelector {
public:
    explicit Selector(RegionSelectorWindow* w)
        : m_window(w) {}
    ~Selector() override {
        // The completion may drop this handle while the window is inside its own event handler.
        m_window->hide();
        m_window->deleteLater();
    }

private:
    RegionSelectorWindow* m_window;
};

class Overlay : public CaptureTargetPickers::RegionOverlay {
public:
    Overlay(QScreen* screen, const Rect& region)
        : m_window(screen, region) {}
    void dismiss() override { m_window.dismiss(); }

private:
    RegionOverlayWindow m_window;
};

class Effect : public CaptureTargetPickers::StartEffect {
public:
    Effect(QScreen* screen, double duration, std::function<void()> finished)
        : m_effect(new RecordingStartEffect(screen, duration)) {
        QObject::connect(m_effect, &RecordingStartEffect::finished, m_effect, [finished] {
            if (finished) {
                finished();
            }
        });
    }
    ~Effect() override { m_effect->deleteLater(); }

private:
    RecordingStartEffect* m_effect;
};

} // namespace

RecorderCaptureTargetPickers::RecorderCaptureTargetPickers(std::shared_ptr<PreferenceStore> store)
    : m_store(std::move(store)) {}

std::unique_ptr<CaptureTargetPickers::WindowChooser> RecorderCaptureTargetPickers::presentWindowChooser(
    RefreshWindows refreshWindows, std::function<void(std::optional<ShareableWindow>)> onTargetChange,
    std::function<void(std::optional<uint32_t>)> onComplete) {
    auto controller = std::make_unique<WindowSelectionOverlayController>(
        std::move(refreshWindows), std::move(onTargetChange), std::move(onComplete));
    controller->present();
    return std::make_unique<Chooser>(std::move(controller));
}

std::unique_ptr<CaptureTargetPickers::RegionSelector>
RecorderCaptureTargetPickers::presentRegionSelector(QScreen* screen,
                                                    std::function<void(std::optional<Rect>)> completion) {
    return std::make_unique<Selector>(new RegionSelectorWindow(screen, m_store, std::move(completion)));
}

std::unique_ptr<CaptureTargetPickers::RegionOverlay>
RecorderCaptureTargetPickers::showRegionOverlay(QScreen* screen, const Rect& region) {
    return std::make_unique<Overlay>(screen, region);
}

std::unique_ptr<CaptureTargetPickers::StartEffect>
RecorderCaptureTargetPickers::playStartEffect(QScreen* screen, double duration,
                                              std::function<void()> finished) {
    return std::make_unique<Effect>(screen, duration, std::move(finished));
}

} // namespace qv
