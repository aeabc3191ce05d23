#include "export/BuiltSessionAsset.h"

#include "model/StringEnum.h"

#include <set>

namespace qv {

namespace {

template <class E> E enumValue(const Json& value) {
    return json::toEnum(value, [](std::string_view raw) { return fromRawValue<E>(raw); });
}

} // namespace

SessionBuildConfiguration SessionBuildConfiguration::fromJson(const Json& value) {
    const Json& object = json::toObject(value);
    static const std::set<std::string> known{
        "backgroundStyle",      "canvasAspectRatio", "customImagePath",    "customItem",
        "cursorConfiguration",  "backgroundPadding", "screenCornerRadius", "backgroundShadowDepth",
        "webcamOverlayEnabled", "exportQuality",     "exportFrameRate"};
    for (const auto& [key, ignored] : object.items()) {
        if (!known.count(key)) {
            throw JsonError("unknown setting", key);
        }
    }
    SessionBuildConfiguration c;
    if (auto v = json::optionalField(object, "backgroundStyle", enumValue<BackgroundStyle>)) {
        c.backgroundStyle = *v;
    }
    if (auto v = json::optionalField(object, "canvasAspectRatio", enumValue<CanvasAspectRatio>)) {
        c.canvasAspectRatio = *v;
    }
    c.customImagePath = json::optionalString(object, "customImagePath");
    c.customItem = json::optionalField(object, "customItem", CustomBackgroundItem::fromJson);
    if (auto v = json::optionalField(object, "cursorConfiguration", CursorEditConfiguration::fromJson)) {
        c.cursorConfiguration = *v;
    }
    c.backgroundPadding = json::optionalNumber(object, "backgroundPadding").value_or(c.backgroundPadding);
    c.screenCornerRadius = json::optionalNumber(object, "screenCornerRadius").value_or(c.screenCornerRadius);
    c.backgroundShadowDepth =
        json::optionalNumber(object, "backgroundShadowDepth").value_or(c.backgroundShadowDepth);
    c.webcamOverlayEnabled =
        json::optionalBool(object, "webcamOverlayEnabled").value_or(c.webcamOverlayEnabled);
    c.exportQuality = json::optionalField(object, "exportQuality", enumValue<QualityPreset>);
    if (const auto rate = json::optionalString(object, "exportFrameRate"); rate && *rate != "Source") {
        c.exportFrameRate = enumValue<FrameRate>(object.at("exportFrameRate"));
    }
    return c;
}

} // namespace qv
