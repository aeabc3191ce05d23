#pragma once

#include <vector>

namespace qv {

// How a track changes speed: every algorithm of ours keeps the pitch.
enum class TimePitchAlgorithm { spectral };

// The mixing parameters of one audio track of a composition. No volume is set: every source plays at its
// recorded level.
struct AudioMixInputParameters {
    int trackID = 0;
    TimePitchAlgorithm timePitchAlgorithm = TimePitchAlgorithm::spectral;
    friend bool operator==(const AudioMixInputParameters&, const AudioMixInputParameters&) = default;
};

// Which audio tracks of a composition are mixed, and how. Played by `AudioMixGraph`.
struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;
    friend bool operator==(const AudioMix&, const AudioMix&) = default;
};

} // namespace qv
