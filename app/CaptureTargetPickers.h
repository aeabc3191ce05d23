#pragma once

#include "model/Geometry.h"
#include "x11/ShareableContent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace qv {

/// The capture-target pickers and overlays as the recording start flow uses them. The recorder's UI
/// library implements them (recorder_ui/RecorderCaptureTargetPickers); the program makes that
/// implementation and gives it to AppState, so the start flow here never depends on the windows that draw
/// them. GUI thread only.
///
/// Each picker answers exactly once, on the GUI thread; the handle keeps its windows alive and must be
/// kept until the answer came (it may be dropped inside the answer). Dropping a handle early takes its
/// windows off the screen without an answer.
class CaptureTargetPickers {
public:
    virtual ~CaptureTargetPickers() = default;

    /// The current capturable windows (AppSources::capturableWindows), in the window manager's stacking
    /// order from the bottom to the top, answered through `reply` (at once or later).
    using RefreshWindows = std::function<void(std::function<void(std::vector<ShareableWindow>)> reply)>;

    class WindowChooser {
    public:
        virtual ~WindowChooser() = default;
        /// Ends the choice with no window (the record hot key while it shows); nothing once answered.
        virtual void cancel() = 0;
    };
    /// Shows the hover-to-pick window chooser over every monitor. `onTargetChange` follows the window
    /// under the pointer (none over the desktop); `onComplete` gets the chosen window's XID, or none for
    /// "Cancel", Escape or cancel().
    virtual std::unique_ptr<WindowChooser>
    presentWindowChooser(RefreshWindows refreshWindows,
                         std::function<void(std::optional<ShareableWindow>)> onTargetChange,
                         std::function<void(std::optional<uint32_t>)> onComplete) = 0;

    class RegionSelector {
    public:
        virtual ~RegionSelector() = default;
    };
    /// Shows the region selector over `screen` (it takes the keyboard). `completion` gets the region in
    /// pixels from the screen's top-left corner (stored as "RegionSelector.lastRegion"), or none on Escape.
    virtual std::unique_ptr<RegionSelector>
    presentRegionSelector(QScreen* screen, std::function<void(std::optional<Rect>)> completion) = 0;

    class RegionOverlay {
    public:
        virtual ~RegionOverlay() = default;
        /// Takes the overlay off the screen.
        virtual void dismiss() = 0;
    };
    /// Outlines `region` (pixels from the top-left corner of `screen`) while it is recorded.
    virtual std::unique_ptr<RegionOverlay> showRegionOverlay(QScreen* screen, const Rect& region) = 0;

    class StartEffect {
    public:
        virtual ~StartEffect() = default;
    };
    /// Plays the record-start dimming and bloom over `screen` for the start cue's length (seconds; at
    /// least 0.1). `finished` runs once the effect has left the screen (1.2 x duration + 0.22 s); start
    /// recording only then, or the effect is recorded.
    virtual std::unique_ptr<StartEffect> playStartEffect(QScreen* screen, double duration,
                                                         std::function<void()> finished) = 0;
};

} // namespace qv
