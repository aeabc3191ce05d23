#pragma once

#include "platform/PlatformError.h"

#include <string>

namespace qv {

// The error of our FFmpeg reading layer (opening, demuxing, decoding, mixing): a platform error, so
// callers that pass platform errors on take it too. Its text names the file and what failed, followed
// by FFmpeg's own reason when there is one.
class MediaError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// FFmpeg's text for an AVERROR code ("Invalid data found when processing input").
std::string avErrorText(int code);

} // namespace qv
