#pragma once

#include <array>
#include <string_view>

#include "model/StringEnum.h"

namespace qv {

// Capture and export frame rate. The raw value is also the menu label. The editor's export frame rate
// is an std::optional<FrameRate>: none keeps the recording's own rate (labelled "Source").
enum class FrameRate { fps30, fps60 };

template <> struct EnumCases<FrameRate> {
    static constexpr std::array all{FrameRate::fps30, FrameRate::fps60};
};

std::string_view rawValue(FrameRate rate);
int framesPerSecond(FrameRate rate);

} // namespace qv
