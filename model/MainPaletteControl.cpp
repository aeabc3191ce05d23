#include "model/MainPaletteControl.h"

namespace qv {

std::string_view rawValue(MainPaletteControl control) {
    switch (control) {
    case MainPaletteControl::screenMode:
        return "screenMode";
    case MainPaletteControl::windowMode:
        return "windowMode";
    case MainPaletteControl::regionMode:
        return "regionMode";
    case MainPaletteControl::camera:
        return "camera";
    case MainPaletteControl::microphone:
        return "microphone";
    case MainPaletteControl::systemAudio:
        return "systemAudio";
    case MainPaletteControl::record:
        return "record";
    case MainPaletteControl::settings:
        return "settings";
    case MainPaletteControl::close:
        return "close";
    }
    return "record";
}

} // namespace qv
