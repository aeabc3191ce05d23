#include "model/ZoomRange.h"

namespace qv {

std::string_view rawValue(ZoomMode mode) {
    switch (mode) {
    case ZoomMode::automatic:
        return "auto";
    case ZoomMode::manual:
        return "manual";
    }
    return "auto";
}

Json ZoomRange::toJson() const {
    return Json{
        {"id", id.toJson()},
        {"startTime", json::number(startTime)},
        {"endTime", json::number(endTime)},
        {"zoomLevel", json::number(zoomLevel)},
        {"mode", std::string(rawValue(mode))},
        {"manualTarget", manualTarget.toJson()},
        {"isAuto", isAuto},
    };
}

ZoomRange ZoomRange::fromJson(const Json& value) {
    json::toObject(value);
    ZoomRange range;
    range.id = json::field(value, "id", Uuid::fromJson);
    range.startTime = json::requiredNumber(value, "startTime");
    range.endTime = json::requiredNumber(value, "endTime");
    range.zoomLevel = json::requiredNumber(value, "zoomLevel");
    range.mode =
        json::field(value, "mode", [](const Json& v) { return json::toEnum(v, fromRawValue<ZoomMode>); });
    range.manualTarget = json::field(value, "manualTarget", Point::fromJson);
    range.isAuto = json::requiredBool(value, "isAuto");
    return range;
}

} // namespace qv
