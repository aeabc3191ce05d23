#pragma once

#include "app/CaptureTarget.h"
#include "model/Geometry.h"
#include "x11/ShareableContent.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

// The on-screen pieces the recording start uses but does not draw: the window chooser, the region
// selector, the dimming overlay that stays around a recorded region and the record-start effect. The
// recorder's window layer provides them and hands them to the application state; without them window
// and region recordings cannot be picked (the start ends as if the picker was cancelled) and no effect
// is shown.
//
// GUI thread only. Every completion is called exactly once, on the GUI thread, possibly before the call
// that started it returns.
class RecordingOverlays {
public:
    virtual ~RecordingOverlays() = default;

    // Shows the hover window chooser. `refreshWindows` reloads and returns the capturable windows;
    // `onTargetChange` is told the window under the pointer (or none); `onComplete` receives the chosen
    // window's id, or none when the user cancelled.
    virtual void presentWindowChooser(std::function<std::vector<ShareableWindow>()> refreshWindows,
                                      std::function<void(std::optional<ShareableWindow>)> onTargetChange,
                                      std::function<void(std::optional<uint32_t>)> onComplete) = 0;
    // Ends a showing window chooser as if cancelled (its completion receives none). Nothing without one.
    virtual void cancelWindowChooser() = 0;

    // Shows the region selector on `screen`; `completion` receives the confirmed rectangle measured
    // from the screen's top-left corner, or none when cancelled.
    virtual void presentRegionSelector(const ShareableDisplay& screen,
                                       std::function<void(std::optional<Rect>)> completion) = 0;

    // Dims `screen` around `region` (screen-relative) while the region is recorded; replaces one that
    // shows. Never part of the recorded pixels.
    virtual void showRegionOverlay(const ShareableDisplay& screen, const Rect& region) = 0;
    virtual void hideRegionOverlay() = 0;

    // The record-start dimming and bloom over `screen` for `seconds`; `finished` is called once it is
    // off the screen (the recording's first frame is taken only after it).
    virtual void showRecordStartEffect(const ShareableDisplay& screen, double seconds,
                                       std::function<void()> finished) = 0;
};

} // namespace qv
