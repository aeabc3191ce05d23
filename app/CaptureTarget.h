#pragma once

#include "model/CaptureGeometry.h"
#include "model/FrameRate.h"
#include "model/Geometry.h"
#include "model/QualityPreset.h"
#include "model/RecordingMode.h"
#include "x11/ContentFilter.h"
#include "x11/ShareableContent.h"
#include "x11/StreamConfiguration.h"

#include <optional>
#include <vector>

namespace qv {

// What a recording captures, as the start flow resolves it for the selected mode: the stream's filter
// and configuration, the quality the configuration was built with, the capture geometry and the
// capture frame (the rectangle the default webcam overlay is placed in).
//
// Coordinates: X11 root-window pixels, origin at the top-left corner of the whole desktop, y
// downwards — already the top-left desktop coordinates the pickers, the geometry and the overlays
// exchange; a point is a pixel, so the backing scale is 1.
struct CaptureTarget {
    ContentFilter filter;
    StreamConfiguration configuration;
    QualityPreset quality = QualityPreset::auto_;
    CaptureGeometry geometry;
    Rect captureFrame;
};

// The region picker's answer: the rectangle as drawn, measured from the top-left corner of the screen it
// was drawn on, and that screen's display identifier.
struct PickedRegion {
    Rect rect;
    uint32_t screenDisplayID = 0;
    friend bool operator==(const PickedRegion&, const PickedRegion&) = default;
};

// The output size of a capture whose unlimited size is `width` x `height` pixels: kept under `auto_` or
// within the preset's bound, else scaled by one factor so the limiting side lands on its maximum
// (each side truncated); then each side reduced to the even number at or below it.
Size captureOutputSize(QualityPreset quality, double width, double height);

// The screen (index into `screens`) that overlaps `rect` most; an earlier screen wins ties and the first
// screen is the answer when nothing overlaps; none only without screens.
std::optional<size_t> bestScreen(const Rect& rect, const std::vector<ShareableDisplay>& screens);

// The main screen: the primary monitor, else the first; none without screens.
std::optional<size_t> mainOrFirstScreen(const std::vector<ShareableDisplay>& screens);

// The geometry of a window recording: the crop is the window's frame (the main or first screen's frame
// without a window), the display frame that of the screen the crop overlaps most.
CaptureGeometry captureGeometry(RecordingMode mode, const std::optional<ShareableWindow>& window,
                                Size outputPixelSize, const std::vector<ShareableDisplay>& screens);

// The stream configuration fields every mode sets: the output size, one frame per interval of the frame
// rate, no cursor (BGRA is the only format).
StreamConfiguration baseStreamConfiguration(Size outputSize, FrameRate frameRate);

// The region in desktop coordinates of a selection drawn on `screen`.
Rect regionInDesktop(const PickedRegion& selection, const Rect& screenFrame);

} // namespace qv
