#pragma once

#include "platform/AudioSampleBuffer.h"

#include <functional>
#include <memory>
#include <string>

namespace qv {

// A running capture of one audio input. Buffers carry CLOCK_MONOTONIC presentation times (the clock of
// the screen frames), so sound and picture line up.
class AudioCaptureSource {
public:
    virtual ~AudioCaptureSource() = default;
    // Starts delivering. `onSamples` runs on the source's own thread, one call at a time. Throws
    // PlatformError when the device cannot be opened.
    virtual void start(std::function<void(AudioSampleBuffer)> onSamples) = 0;
    // Stops; when it returns no `onSamples` call is running or will run. Idempotent; never throws.
    virtual void stop() = 0;
};

// Opens the audio input `deviceID` (empty: the default one). Lets a screen stream own a microphone
// without knowing the sound backend: whoever builds the stream passes the backend's opener.
using AudioCaptureOpener = std::function<std::unique_ptr<AudioCaptureSource>(const std::string& deviceID)>;

} // namespace qv
