#include "model/RecordingMode.h"

namespace qv {

std::string_view rawValue(RecordingMode mode) {
    switch (mode) {
    case RecordingMode::screen:
        return "Screen";
    case RecordingMode::window:
        return "Window";
    case RecordingMode::region:
        return "Region";
    }
    return "Screen";
}

} // namespace qv
