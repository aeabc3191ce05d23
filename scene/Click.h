#pragma once

namespace qv {

// A left-button press read for automatic zoom: its source time and the cursor position (normalised to
// the capture rectangle, y down) at that time.
struct Click {
    double time = 0;
    double x = 0;
    double y = 0;

    friend bool operator==(const Click&, const Click&) = default;
};

// A cluster of clicks the zoom camera may hold still on: the mean position of its clicks and the times
// of its first and last click.
struct ClickGroup {
    double centerX = 0;
    double centerY = 0;
    double startTime = 0;
    double endTime = 0;

    friend bool operator==(const ClickGroup&, const ClickGroup&) = default;
};

// Parameters of automatically derived zoom ranges; every caller uses these values.
struct AutoZoomConfiguration {
    double defaultZoomLevel = 2.0; // a range that holds no click
    double preRollSeconds = 0.3;   // a range starts this long before its click
    double postRollSeconds = 2.5;  // and ends this long after it
    double mergeGapSeconds = 2.5;  // ranges closer than this are joined
    double minimumZoomLevel = 1.6; // widely spread clicks
    double maximumZoomLevel = 2.4; // clicks on one spot
    double tightSpread = 0.1;      // spread at or below which the maximum level applies
    double wideSpread = 0.5;       // spread at or above which the minimum level applies
};

} // namespace qv
