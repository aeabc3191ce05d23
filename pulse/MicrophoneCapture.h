#pragma once

#include "platform/AudioCaptureSource.h"

#include <memory>
#include <string>

namespace qv {

// Opens the microphone `deviceID` (empty: the default input) for the screen capture stream, which owns
// it for the length of the capture. Throws PlatformError when there is no such input.
std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID);

} // namespace qv
