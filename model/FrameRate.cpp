#include "model/FrameRate.h"

namespace qv {

std::string_view rawValue(FrameRate rate) {
    return rate == FrameRate::fps60 ? "60 fps" : "30 fps";
}

int framesPerSecond(FrameRate rate) {
    return rate == FrameRate::fps60 ? 60 : 30;
}

} // namespace qv
