#pragma once

#include "platform/AudioCaptureSource.h"

#include <memory>
#include <string>

namespace qv {

// Opens the microphone `deviceID` (empty: the default input) for the screen capture stream, which owns
// it for the length of the capture. Throws PlatformError when there is no such input.
std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID);

// Opens what the computer plays: the monitor of the sound server's default output (48 kHz stereo).
// Throws PlatformError when no sound server answers or there is no output.
std::unique_ptr<AudioCaptureSource> openSystemAudioCapture();

} // namespace qv
