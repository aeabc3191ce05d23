#include "model/RecordedInputEvent.h"

namespace qv {

std::string_view rawValue(RecordedInputEvent::Kind kind) {
    switch (kind) {
    case RecordedInputEvent::Kind::leftDown:
        return "leftDown";
    case RecordedInputEvent::Kind::leftUp:
        return "leftUp";
    case RecordedInputEvent::Kind::rightDown:
        return "rightDown";
    case RecordedInputEvent::Kind::rightUp:
        return "rightUp";
    }
    return "leftDown";
}

Json RecordedInputEvent::toJson() const {
    return Json{{"t", json::number(t)}, {"kind", std::string(rawValue(kind))}};
}

RecordedInputEvent RecordedInputEvent::fromJson(const Json& value) {
    json::toObject(value);
    RecordedInputEvent event;
    event.t = json::requiredNumber(value, "t");
    event.kind =
        json::field(value, "kind", [](const Json& v) { return json::toEnum(v, fromRawValue<Kind>); });
    return event;
}

} // namespace qv
