#include "model/WebcamOverlayLayout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/Math.h"

namespace qv {

namespace {

constexpr double kMargin = 0.04;
constexpr double kMinSize = 0.12;
constexpr double kMaxSize = 0.5;
constexpr double kDefaultRoundness = 0.68;

// Fractions (0, 0.5 or 1) of the canvas point of an anchor along x and y; the same fractions pick the
// matching point of the overlay rectangle (min, mid or max).
struct AnchorFractions {
    double fx;
    double fy;
};

AnchorFractions fractions(WebcamOverlayAnchor anchor) {
    const int index = static_cast<int>(anchor);
    return {0.5 * (index % 3), 0.5 * (index / 3)};
}

double pick(double fraction, double minValue, double midValue, double maxValue) {
    return fraction == 0 ? minValue : fraction == 1 ? maxValue : midValue;
}

// A number as the lenient metadata reader sees one: a JSON number or a boolean (1 or 0).
std::optional<double> metadataNumber(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? 1.0 : 0.0;
    }
    if (it->is_number()) {
        const double value = it->get<double>();
        if (std::isfinite(value)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> metadataString(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

std::string_view rawValue(WebcamOverlayFrameType frameType) {
    return frameType == WebcamOverlayFrameType::rectangle ? "rectangle" : "square";
}

std::string_view rawValue(WebcamOverlayAnchor anchor) {
    switch (anchor) {
    case WebcamOverlayAnchor::topLeft:
        return "topLeft";
    case WebcamOverlayAnchor::topCenter:
        return "topCenter";
    case WebcamOverlayAnchor::topRight:
        return "topRight";
    case WebcamOverlayAnchor::middleLeft:
        return "middleLeft";
    case WebcamOverlayAnchor::middleCenter:
        return "middleCenter";
    case WebcamOverlayAnchor::middleRight:
        return "middleRight";
    case WebcamOverlayAnchor::bottomLeft:
        return "bottomLeft";
    case WebcamOverlayAnchor::bottomCenter:
        return "bottomCenter";
    case WebcamOverlayAnchor::bottomRight:
        return "bottomRight";
    }
    return "topLeft";
}

WebcamOverlayAnchor nearestAnchor(const Rect& rect, const Rect& bounds) {
    auto distance = [&](WebcamOverlayAnchor anchor) {
        const AnchorFractions f = fractions(anchor);
        const double canvasX = bounds.minX() + f.fx * bounds.width();
        const double canvasY = bounds.minY() + f.fy * bounds.height();
        const double pointX = pick(f.fx, rect.minX(), rect.midX(), rect.maxX());
        const double pointY = pick(f.fy, rect.minY(), rect.midY(), rect.maxY());
        return std::hypot(canvasX - pointX, canvasY - pointY);
    };
    WebcamOverlayAnchor best = WebcamOverlayAnchor::topLeft;
    double bestDistance = distance(best);
    for (WebcamOverlayAnchor anchor : allCases<WebcamOverlayAnchor>()) {
        const double d = distance(anchor);
        if (d < bestDistance) { // strictly nearer: ties keep the earlier anchor
            best = anchor;
            bestDistance = d;
        }
    }
    return best;
}

WebcamOverlayLayout WebcamOverlayLayout::normalized() const {
    const Rect r = unitRect().standardized();
    const double minX = r.minX();
    const double minY = r.minY();
    WebcamOverlayLayout out = *this;
    out.x = clampv(minX, 0.0, 1.0);
    out.y = clampv(minY, 0.0, 1.0);
    out.width = std::min(std::max(0.0, 1 - minX), std::max(0.0, r.width()));
    out.height = std::min(std::max(0.0, 1 - minY), std::max(0.0, r.height()));
    out.roundness = clampv(roundness, 0.0, 1.0);
    return out;
}

WebcamOverlayLayout WebcamOverlayLayout::anchored(WebcamOverlayAnchor anchor,
                                                  WebcamOverlayFrameType frameType, double size,
                                                  double roundness, bool mirrored, Size canvasSize) {
    const double W = canvasSize.width;
    const double H = canvasSize.height;
    const double s = clampv(size, kMinSize, kMaxSize);
    const double shorter = std::min(W, H);
    const double side = shorter > 0 ? s * shorter : s;
    const double nw = W > 0 ? side / W : s;
    double nh = s;
    if (H > 0) {
        nh = frameType == WebcamOverlayFrameType::square ? side / H : side / (H * 4.0 / 3.0);
    }
    const AnchorFractions f = fractions(anchor);
    WebcamOverlayLayout layout;
    layout.x = pick(f.fx, kMargin, (1 - nw) / 2, 0.96 - nw);
    layout.y = pick(f.fy, kMargin, (1 - nh) / 2, 0.96 - nh);
    layout.width = nw;
    layout.height = nh;
    layout.mirrored = mirrored;
    layout.frameType = frameType;
    layout.roundness = clampv(roundness, 0.0, 1.0);
    layout.size = s;
    return layout.normalized();
}

WebcamOverlayLayout WebcamOverlayLayout::resolvedRect(Size canvasSize) const {
    return anchored(nearestAnchor(unitRect()), frameType, size, roundness, mirrored, canvasSize);
}

Rect WebcamOverlayLayout::rect(const Rect& overlay) const {
    const Rect r = overlay.standardized();
    const double inset = clampv(0.015 * std::min(r.width(), r.height()), 3.0, 6.0);
    if (!(r.width() > 2 * inset + 1 && r.height() > 2 * inset + 1)) {
        return overlay;
    }
    const Rect inner(r.minX() + inset, r.minY() + inset, r.width() - 2 * inset, r.height() - 2 * inset);
    if (frameType == WebcamOverlayFrameType::rectangle) {
        return inner;
    }
    const double edge = std::min(inner.width(), inner.height());
    return Rect(inner.midX() - edge / 2, inner.midY() - edge / 2, edge, edge);
}

double WebcamOverlayLayout::resolvedRoundness(std::optional<double> roundness,
                                              std::optional<std::string_view> shape) {
    if (roundness) {
        return clampv(*roundness, 0.0, 1.0);
    }
    return shape == "circle" ? 1.0 : kDefaultRoundness;
}

Json WebcamOverlayLayout::toJson() const {
    return Json{{"x", json::number(x)},
                {"y", json::number(y)},
                {"width", json::number(width)},
                {"height", json::number(height)},
                {"mirrored", mirrored},
                {"frameType", rawValue(frameType)},
                {"roundness", json::number(roundness)},
                {"size", json::number(size)}};
}

WebcamOverlayLayout WebcamOverlayLayout::fromJson(const Json& value) {
    const Json& object = json::toObject(value);
    WebcamOverlayLayout layout;
    layout.x = json::requiredNumber(object, "x");
    layout.y = json::requiredNumber(object, "y");
    layout.width = json::requiredNumber(object, "width");
    layout.height = json::requiredNumber(object, "height");
    layout.mirrored = json::requiredBool(object, "mirrored");
    layout.frameType = json::optionalField(object, "frameType", [](const Json& v) {
                           return json::toEnum(v, fromRawValue<WebcamOverlayFrameType>);
                       }).value_or(WebcamOverlayFrameType::square);
    const std::optional<std::string> shape = json::optionalString(object, "shape");
    layout.roundness = resolvedRoundness(json::optionalNumber(object, "roundness"),
                                         shape ? std::optional<std::string_view>(*shape) : std::nullopt);
    layout.size = json::optionalNumber(object, "size").value_or(16.0 / 9.0 * layout.width);
    return layout;
}

Json WebcamOverlayLayout::toMetadataJson() const {
    Json object = toJson();
    const bool circle = frameType == WebcamOverlayFrameType::square && roundness >= 0.995;
    object["shape"] = circle ? "circle" : "roundedSquare";
    return object;
}

std::optional<WebcamOverlayLayout> WebcamOverlayLayout::fromMetadata(const Json& metadata) {
    if (!metadata.is_object()) {
        return std::nullopt;
    }
    const auto entry = metadata.find("webcamOverlay");
    if (entry == metadata.end() || !entry->is_object()) {
        return std::nullopt;
    }
    const Json& object = *entry;
    const auto x = metadataNumber(object, "x");
    const auto y = metadataNumber(object, "y");
    const auto width = metadataNumber(object, "width");
    const auto height = metadataNumber(object, "height");
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    WebcamOverlayLayout layout;
    layout.x = *x;
    layout.y = *y;
    layout.width = *width;
    layout.height = *height;
    layout.mirrored = metadataNumber(object, "mirrored").value_or(1.0) != 0;

    const auto storedFrameType = metadataString(object, "frameType");
    if (const auto frameType =
            storedFrameType ? fromRawValue<WebcamOverlayFrameType>(*storedFrameType) : std::nullopt) {
        layout.frameType = *frameType;
    } else {
        // Older sessions did not store the frame type. A square overlay on a 16:9 canvas has a
        // normalised height of 16/9 × its normalised width.
        const double expected = 16.0 / 9.0 * layout.width;
        layout.frameType = std::abs(layout.height - expected) <= std::max(0.01, 0.08 * expected)
                               ? WebcamOverlayFrameType::square
                               : WebcamOverlayFrameType::rectangle;
    }
    const auto shape = metadataString(object, "shape");
    layout.roundness = resolvedRoundness(metadataNumber(object, "roundness"),
                                         shape ? std::optional<std::string_view>(*shape) : std::nullopt);
    layout.size = metadataNumber(object, "size").value_or(16.0 / 9.0 * layout.width);
    return layout;
}

std::optional<WebcamOverlayLayout> defaultWebcamFrame(const Rect& frame) {
    const double W = frame.width();
    const double H = frame.height();
    if (!(W > 0) || !(H > 0)) {
        return std::nullopt;
    }
    const double side = 0.35 * std::min(W, H);
    const double nw = side / W;
    const double nh = side / H;
    WebcamOverlayLayout layout;
    layout.x = 0.96 - nw;
    layout.y = 0.96 - nh;
    layout.width = nw;
    layout.height = nh;
    layout.mirrored = true;
    layout.frameType = WebcamOverlayFrameType::square;
    layout.roundness = 0.68;
    layout.size = 0.35;
    return layout.normalized();
}

} // namespace qv
