#include "model/CursorEditConfiguration.h"

namespace qv {

Json CursorSpringConfiguration::toJson() const {
    return Json{{"stiffness", json::number(stiffness)},
                {"damping", json::number(damping)},
                {"mass", json::number(mass)}};
}

CursorSpringConfiguration CursorSpringConfiguration::fromJson(const Json& value) {
    json::toObject(value);
    CursorSpringConfiguration spring;
    spring.stiffness = json::requiredNumber(value, "stiffness");
    spring.damping = json::requiredNumber(value, "damping");
    spring.mass = json::requiredNumber(value, "mass");
    return spring;
}

Json CursorEditConfiguration::toJson() const {
    Json object{
        {"isVisible", isVisible},
        {"size", json::number(size)},
        {"smoothingEnabled", smoothingEnabled},
        {"spring", spring.toJson()},
        {"motionBlurAmount", json::number(motionBlurAmount)},
        {"rotationAmount", json::number(rotationAmount)},
        {"cursorBaseRotation", json::number(cursorBaseRotation)},
        {"clickRippleIntensity", json::number(clickRippleIntensity)},
    };
    if (hideNotMovingCursorAfterMs) {
        object["hideNotMovingCursorAfterMs"] = json::number(*hideNotMovingCursorAfterMs);
    }
    return object;
}

CursorEditConfiguration CursorEditConfiguration::fromJson(const Json& value) {
    json::toObject(value);
    CursorEditConfiguration config;
    config.isVisible = json::optionalBool(value, "isVisible").value_or(true);
    config.size = json::optionalNumber(value, "size").value_or(1.0);
    config.smoothingEnabled = json::optionalBool(value, "smoothingEnabled").value_or(true);
    config.spring = json::optionalField(value, "spring", CursorSpringConfiguration::fromJson)
                        .value_or(CursorSpringConfiguration{});
    config.motionBlurAmount = json::optionalNumber(value, "motionBlurAmount").value_or(1.0);
    config.rotationAmount = json::optionalNumber(value, "rotationAmount").value_or(1.0);
    config.cursorBaseRotation = json::optionalNumber(value, "cursorBaseRotation").value_or(0.0);
    config.hideNotMovingCursorAfterMs = json::optionalNumber(value, "hideNotMovingCursorAfterMs");
    config.clickRippleIntensity = json::optionalNumber(value, "clickRippleIntensity").value_or(0.0);
    return config;
}

} // namespace qv
