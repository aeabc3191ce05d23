#include "platform/MicrophoneCapture.h"

#include "platform/PlatformError.h"

namespace qv {

// The sound-server backend provides the real input; until it is built in, asking for a microphone
// fails clearly instead of recording silence.
std::unique_ptr<AudioCaptureSource> openMicrophoneCapture(const std::string& deviceID) {
    throw PlatformError("Microphone capture is not available" +
                        (deviceID.empty() ? std::string(".") : " for \"" + deviceID + "\"."));
}

} // namespace qv
