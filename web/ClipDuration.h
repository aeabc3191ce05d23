#pragma once

#include "web/WebError.h"

#include <QString>

namespace qv {

/// The clip's duration could not be loaded from its file.
class ClipMediaError : public WebError {
public:
    using WebError::WebError;
};

/// The duration in seconds of an MP4 or QuickTime movie, read from its movie header ("moov"/"mvhd",
/// or the fragment duration of "mvex"/"mehd" when the header leaves it open). 0 when the duration is not
/// a finite number greater than 0. Throws ClipMediaError when the file cannot be opened or holds no movie.
double clipDurationSeconds(const QString& filePath);

} // namespace qv
