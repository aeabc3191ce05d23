#pragma once

#include <array>
#include <string_view>

#include "model/StringEnum.h"

namespace qv {

// What a recording captures: a whole display, one window or a rectangular region. The raw value is the
// label shown and the "mode" text of a stored capture geometry.
enum class RecordingMode { screen, window, region };

template <> struct EnumCases<RecordingMode> {
    static constexpr std::array all{RecordingMode::screen, RecordingMode::window, RecordingMode::region};
};

std::string_view rawValue(RecordingMode mode);

} // namespace qv
