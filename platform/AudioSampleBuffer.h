#pragma once

#include "platform/MediaTime.h"

#include <cstdint>
#include <vector>

namespace qv {

enum class AudioSampleFormat {
    Float32, // interleaved 32-bit float, nominal range [-1, 1]
    Int16,   // interleaved signed 16-bit
};

// A run of captured or decoded PCM frames with the presentation time of its first frame. Owns its bytes,
// so it may be handed between threads; copying it copies the samples.
struct AudioSampleBuffer {
    AudioSampleFormat format = AudioSampleFormat::Float32;
    int sampleRate = 48000;
    int channels = 2;
    MediaTime presentationTime;
    std::vector<uint8_t> bytes;

    int bytesPerFrame() const { return channels * (format == AudioSampleFormat::Float32 ? 4 : 2); }
    int64_t frameCount() const {
        return bytesPerFrame() > 0 ? static_cast<int64_t>(bytes.size()) / bytesPerFrame() : 0;
    }
    double durationSeconds() const {
        return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0;
    }
};

} // namespace qv
