#pragma once

#include <array>
#include <string_view>

#include "model/StringEnum.h"

namespace qv {

// The main-window controls that a blocking error can be shown at; raw values are the case names.
enum class MainPaletteControl {
    screenMode,
    windowMode,
    regionMode,
    camera,
    microphone,
    systemAudio,
    record,
    settings,
    close
};

template <> struct EnumCases<MainPaletteControl> {
    static constexpr std::array all{
        MainPaletteControl::screenMode, MainPaletteControl::windowMode, MainPaletteControl::regionMode,
        MainPaletteControl::camera,     MainPaletteControl::microphone, MainPaletteControl::systemAudio,
        MainPaletteControl::record,     MainPaletteControl::settings,   MainPaletteControl::close};
};

std::string_view rawValue(MainPaletteControl control);

} // namespace qv
