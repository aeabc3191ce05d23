#pragma once

// Helpers shared by the string enumerations of the clip model: every such enumeration stores a fixed
// raw text per case (preferences, JSON, menus) and lists its cases in menu order.
//
// An enumeration E takes part by declaring, in namespace qv,
//   template <> struct EnumCases<E> { static constexpr std::array<E, N> all{...}; };
//   std::string_view rawValue(E);
// after which allCases<E>(), fromRawValue<E>() and the JSON conversions below work for it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/Json.h"

namespace qv {

template <class E> struct EnumCases;

template <class E> constexpr const auto& allCases() {
    return EnumCases<E>::all;
}

// Exact, case-sensitive match of a stored raw value; anything else is no value, so the caller keeps
// its default.
template <class E> std::optional<E> fromRawValue(std::string_view raw) {
    for (E value : EnumCases<E>::all) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// Without these, nlohmann would silently write a string enumeration as its integer index. Reading
// is strict: a text that names no case throws JsonError.
template <class E, class = decltype(EnumCases<E>::all)> void to_json(Json& j, E value) {
    j = std::string(rawValue(value));
}

template <class E, class = decltype(EnumCases<E>::all)> void from_json(const Json& j, E& value) {
    value = json::toEnum(j, [](std::string_view raw) { return fromRawValue<E>(raw); });
}

} // namespace qv
