#pragma once

#include "app/CaptureTargetPickers.h"

#include <memory>

namespace qv {

class PreferenceStore;

// The pickers and overlays of this library behind the start flow's interface: the window chooser
// (WindowSelectionOverlayController), the region selector (RegionSelectorWindow, remembering its region in
// `store`), the region overlay (RegionOverlayWindow) and the start effect (RecordingStartEffect).
class RecorderCaptureTargetPickers : public CaptureTargetPickers {
public:
    explicit RecorderCaptureTargetPickers(std::shared_ptr<PreferenceStore> store);

    std::unique_ptr<WindowChooser>
    presentWindowChooser(RefreshWindows refreshWindows,
                         std::function<void(std::optional<ShareableWindow>)> onTargetChange,
                         std::function<void(std::optional<uint32_t>)> onComplete) override;
    std::unique_ptr<RegionSelector>
    presentRegionSelector(QScreen* screen, std::function<void(std::optional<Rect>)> completion) override;
    std::unique_ptr<RegionOverlay> showRegionOverlay(QScreen* screen, const Rect& region) override;
    std::unique_ptr<StartEffect> playStartEffect(QScreen* screen, double duration,
                                                 std::function<void()> finished) override;

private:
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace qv
