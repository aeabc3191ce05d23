#pragma once

#include "media/AudioMix.h"
#include "media/EditedComposition.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Plays the audio of an `EditedComposition` through an `AudioMix`: every mixed track is decoded,
// resampled to 48 kHz stereo float, sped up or slowed down per segment with its pitch kept, cut or padded
// so that each segment lasts exactly its composition duration (so all tracks keep the same boundaries),
// and the tracks are summed at their recorded levels (no normalisation, no limiting).
//
// Pull model: `read` returns the next frames from the current position, `seek` moves it. The exporter
// reads from 0 to the end; the editor's player seeks and reads in real time. Not thread-safe: one thread
// at a time. Construction and `read` throw `MediaError`.
class AudioMixGraph {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    AudioMixGraph(const EditedComposition& composition, const AudioMix& mix);
    ~AudioMixGraph();
    AudioMixGraph(const AudioMixGraph&) = delete;
    AudioMixGraph& operator=(const AudioMixGraph&) = delete;

    // Length of the composition in frames (one frame = one sample per channel).
    int64_t lengthInFrames() const { return m_length; }
    int64_t position() const { return m_position; }
    // Moves to a composition time (clamped to [0, length]).
    void seek(MediaTime compositionTime);
    // Writes up to `frames` interleaved stereo frames (L, R, L, R, …) and returns how many: `frames`,
    // fewer at the end of the composition, 0 past it.
    size_t read(float* interleaved, size_t frames);

private:
    class TrackRenderer;
    std::vector<std::unique_ptr<TrackRenderer>> m_tracks;
    int64_t m_length = 0;
    int64_t m_position = 0;
    std::vector<float> m_mixLeft, m_mixRight, m_trackLeft, m_trackRight;
};

} // namespace qv
