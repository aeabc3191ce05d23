#include "model/RecordedCursorShape.h"

namespace qv {

Json RecordedCursorShape::toJson() const {
    return Json{{"id", id},
                {"shape", shape},
                {"hotspotX", json::number(hotspotX)},
                {"hotspotY", json::number(hotspotY)},
                {"width", json::number(width)},
                {"height", json::number(height)}};
}

RecordedCursorShape RecordedCursorShape::fromJson(const Json& value) {
    json::toObject(value);
    RecordedCursorShape shape;
    shape.id = json::requiredString(value, "id");
    shape.shape = json::requiredString(value, "shape");
    shape.hotspotX = json::requiredNumber(value, "hotspotX");
    shape.hotspotY = json::requiredNumber(value, "hotspotY");
    shape.width = json::requiredNumber(value, "width");
    shape.height = json::requiredNumber(value, "height");
    return shape;
}

} // namespace qv
