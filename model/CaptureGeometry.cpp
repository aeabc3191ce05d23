#include "model/CaptureGeometry.h"

namespace qv {

Json CaptureGeometry::toJson() const {
    return Json{{"mode", std::string(rawValue(mode))},
                {"displayFrame", displayFrame.toJson()},
                {"cropRect", cropRect.toJson()},
                {"outputPixelSize", outputPixelSize.toJson()}};
}

CaptureGeometry CaptureGeometry::fromJson(const Json& value) {
    json::toObject(value);
    CaptureGeometry geometry;
    geometry.mode = json::field(value, "mode",
                                [](const Json& v) { return json::toEnum(v, fromRawValue<RecordingMode>); });
    geometry.displayFrame = json::field(value, "displayFrame", Rect::fromJson);
    geometry.cropRect = json::field(value, "cropRect", Rect::fromJson);
    geometry.outputPixelSize = json::field(value, "outputPixelSize", Size::fromJson);
    return geometry;
}

Json CaptureGeometryEvent::toJson() const {
    return Json{{"time", json::number(time)}, {"geometry", geometry.toJson()}};
}

CaptureGeometryEvent CaptureGeometryEvent::fromJson(const Json& value) {
    json::toObject(value);
    CaptureGeometryEvent event;
    event.time = json::requiredNumber(value, "time");
    event.geometry = json::field(value, "geometry", CaptureGeometry::fromJson);
    return event;
}

Json toJson(const std::vector<CaptureGeometryEvent>& events) {
    Json array = Json::array();
    for (const CaptureGeometryEvent& event : events) {
        array.push_back(event.toJson());
    }
    return array;
}

std::optional<std::vector<CaptureGeometryEvent>> decodeCaptureGeometryEvents(const Json* value) {
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    try {
        return json::arrayOf(*value, CaptureGeometryEvent::fromJson);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace qv
