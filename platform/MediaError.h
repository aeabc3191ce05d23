#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// The error of our FFmpeg media layer (opening, demuxing, decoding, mixing, writing). Its text is the
// description shown to the user when a caller passes it on unchanged, so it names the file and what
// failed, followed by FFmpeg's own reason when there is one.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// FFmpeg's text for an AVERROR code ("Invalid data found when processing input").
std::string avErrorText(int code);

} // namespace qv
