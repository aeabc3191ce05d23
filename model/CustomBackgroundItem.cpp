#include "model/CustomBackgroundItem.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qv {

namespace {

constexpr std::array<std::string_view, 3> kCaseKeys{"image", "solid", "gradient"};

struct KindEncoder {
    Json operator()(const CustomBackgroundItem::Image& image) const {
        return Json{{"image", Json{{"path", image.path}}}};
    }
    Json operator()(const CustomBackgroundItem::Solid& solid) const {
        return Json{{"solid", Json{{"hex", solid.hex}}}};
    }
    Json operator()(const CustomBackgroundItem::Gradient& gradient) const {
        return Json{{"gradient", Json{{"hex0", gradient.hex0},
                                      {"hex1", gradient.hex1},
                                      {"angleDegrees", json::number(gradient.angleDegrees)}}}};
    }
};

CustomBackgroundItem::Kind decodeKind(const Json& value) {
    const Json& object = json::toObject(value);
    std::string_view found;
    int count = 0;
    for (std::string_view key : kCaseKeys) {
        if (object.contains(key)) {
            found = key;
            ++count;
        }
    }
    if (count != 1) {
        throw JsonError("Invalid number of keys found, expected one.");
    }
    if (found == "image") {
        return json::field(object, "image", [](const Json& fields) {
            json::toObject(fields);
            return CustomBackgroundItem::Image{json::requiredString(fields, "path")};
        });
    }
    if (found == "solid") {
        return json::field(object, "solid", [](const Json& fields) {
            json::toObject(fields);
            return CustomBackgroundItem::Solid{json::requiredString(fields, "hex")};
        });
    }
    return json::field(object, "gradient", [](const Json& fields) {
        json::toObject(fields);
        return CustomBackgroundItem::Gradient{json::requiredString(fields, "hex0"),
                                              json::requiredString(fields, "hex1"),
                                              json::requiredNumber(fields, "angleDegrees")};
    });
}

} // namespace

Json CustomBackgroundItem::toJson() const {
    return Json{{"id", id.toJson()}, {"kind", std::visit(KindEncoder{}, kind)}};
}

CustomBackgroundItem CustomBackgroundItem::fromJson(const Json& value) {
    const Json& object = json::toObject(value);
    CustomBackgroundItem item;
    item.id = json::field(object, "id", [](const Json& v) { return Uuid::fromJson(v); });
    item.kind = json::field(object, "kind", decodeKind);
    return item;
}

Color customBackgroundColor(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') {
        hex.remove_prefix(1);
    }
    // std::from_chars takes neither a sign nor "0x" nor white space; the one "+" an unsigned
    // hexadecimal reading allows is accepted here by hand.
    if (!hex.empty() && hex.front() == '+') {
        hex.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const char* end = hex.data() + hex.size();
    const auto [ptr, ec] = std::from_chars(hex.data(), end, value, 16);
    if (hex.empty() || ec != std::errc{} || ptr != end) {
        return Color::opaque(0, 0, 0);
    }
    return Color::fromBytes(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                            static_cast<int>(value & 0xFF));
}

Point customGradientDirection(double angleDegrees) {
    const double theta = angleDegrees * std::numbers::pi / 180;
    return {std::cos(theta), -std::sin(theta)};
}

} // namespace qv
