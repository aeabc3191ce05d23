#pragma once

#include "model/Json.h"
#include "model/StringEnum.h"

#include <array>
#include <string_view>

namespace qv {

// One mouse button event on source time.
struct RecordedInputEvent {
    // Stored as the case names: "leftDown", "leftUp", "rightDown", "rightUp".
    enum class Kind { leftDown, leftUp, rightDown, rightUp };

    double t = 0; // source seconds
    Kind kind = Kind::leftDown;

    // {"t": number, "kind": text}; both required, any other kind text fails (JsonError).
    Json toJson() const;
    static RecordedInputEvent fromJson(const Json& value);

    friend bool operator==(const RecordedInputEvent&, const RecordedInputEvent&) = default;
};

template <> struct EnumCases<RecordedInputEvent::Kind> {
    static constexpr std::array all{RecordedInputEvent::Kind::leftDown, RecordedInputEvent::Kind::leftUp,
                                    RecordedInputEvent::Kind::rightDown, RecordedInputEvent::Kind::rightUp};
};

std::string_view rawValue(RecordedInputEvent::Kind kind);

} // namespace qv
