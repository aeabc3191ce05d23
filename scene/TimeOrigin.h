#pragma once

#include "model/RecordedCursorSample.h"

#include <optional>
#include <vector>

namespace qv {

// Early recordings stamped pointer data with absolute host-clock seconds instead of the recording
// clock's elapsed seconds. Such tracks are recognised by a first stamp (the smaller of the first cursor
// sample's and the first click's, in file order) that lies beyond both one minute and the end of the
// recording; the whole session's pointer data is then moved back by that stamp. A first stamp within the
// recording is genuine — a user may simply not touch the mouse for the first minute — and gives 0.
// An unknown duration (0 or less) only applies the one-minute test.
double sessionTimeOrigin(std::optional<double> firstSampleTime, std::optional<double> firstClickTime,
                         double recordingDuration);

// The samples with `origin` subtracted from every time (negative results become 0); positions, inside
// flags and cursor identifiers unchanged. The same samples when the origin is not positive.
std::vector<RecordedCursorSample> samplesOnOrigin(const std::vector<RecordedCursorSample>& samples,
                                                  double origin);

} // namespace qv
