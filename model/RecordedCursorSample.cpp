#include "model/RecordedCursorSample.h"

namespace qv {

Json RecordedCursorSample::toJson() const {
    Json object{{"t", json::number(t)},
                {"x", json::number(x)},
                {"y", json::number(y)},
                {"isInsideTarget", isInsideTarget}};
    if (cursorId) {
        object["cursorId"] = *cursorId;
    }
    return object;
}

RecordedCursorSample RecordedCursorSample::fromJson(const Json& value) {
    json::toObject(value);
    RecordedCursorSample sample;
    sample.t = json::requiredNumber(value, "t");
    sample.x = json::requiredNumber(value, "x");
    sample.y = json::requiredNumber(value, "y");
    sample.isInsideTarget = json::requiredBool(value, "isInsideTarget");
    sample.cursorId = json::optionalString(value, "cursorId");
    return sample;
}

Json toJson(const std::vector<RecordedCursorSample>& samples) {
    Json array = Json::array();
    for (const RecordedCursorSample& sample : samples) {
        array.push_back(sample.toJson());
    }
    return array;
}

std::vector<RecordedCursorSample> decodeRecordedCursorSamples(const Json& value) {
    return json::arrayOf(value, RecordedCursorSample::fromJson);
}

} // namespace qv
