#pragma once

#include "platform/AudioCaptureSource.h"

#include <memory>
#include <string>

namespace qv {

// Opens the microphone `deviceID` (empty: the default input) for the screen capture stream, which owns
// it for the length of the capture. Throws PlatformError when there is no such input, naming it by
// `deviceName` (what the user chose it as) when given.
std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID,
                                                          const std::string& deviceName = {});

// Opens what the computer plays: the monitor of the sound server's default output (48 kHz stereo).
// Throws PlatformError when no sound server answers or there is no output.
std::unique_ptr<AudioCaptureSource> openSystemAudioCapture();

} // namespace qv
