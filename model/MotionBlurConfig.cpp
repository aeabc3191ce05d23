#include "model/MotionBlurConfig.h"

namespace qv {

Json MotionBlurConfig::toJson() const {
    return Json{{"shutter", json::number(shutter)}, {"samples", samples}};
}

MotionBlurConfig MotionBlurConfig::fromJson(const Json& value) {
    json::toObject(value);
    MotionBlurConfig config;
    config.shutter = json::optionalNumber(value, "shutter").value_or(config.shutter);
    config.samples = json::optionalInteger(value, "samples").value_or(config.samples);
    return config;
}

} // namespace qv
