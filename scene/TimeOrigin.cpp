#include "scene/TimeOrigin.h"

#include <algorithm>

namespace qv {

double sessionTimeOrigin(std::optional<double> firstSampleTime, std::optional<double> firstClickTime,
                         double recordingDuration) {
    std::optional<double> m;
    if (firstSampleTime) {
        m = *firstSampleTime;
    }
    if (firstClickTime && (!m || *firstClickTime < *m)) {
        m = *firstClickTime;
    }
    if (!m || !(*m > 60)) {
        return 0;
    }
    if (recordingDuration > 0 && !(*m > recordingDuration)) {
        return 0;
    }
    return *m;
}

std::vector<RecordedCursorSample> samplesOnOrigin(const std::vector<RecordedCursorSample>& samples,
                                                  double origin) {
    std::vector<RecordedCursorSample> shifted = samples;
    if (origin > 0) {
        for (auto& s : shifted) {
            s.t = std::max(s.t - origin, 0.0);
        }
    }
    return shifted;
}

} // namespace qv
