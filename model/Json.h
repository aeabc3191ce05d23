#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The JSON value type of the whole system. Objects keep their keys sorted, so every dump is in sorted
// key order.
using Json = nlohmann::json;

// A JSON value could not be decoded (missing key, wrong type, unknown enumeration text, malformed text)
// or encoded (a non-finite number). `path()` names where, e.g. "keptRanges[1].startSeconds"; `reason()`
// says what was wrong; what() is "path: reason" (just the reason at the top level).
class JsonError : public std::runtime_error {
public:
    explicit JsonError(std::string reason, std::string path = {});

    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

    // The same error one level further out: `segment` is an object key or an index like "[3]".
    JsonError within(std::string_view segment) const;

private:
    std::string m_reason;
    std::string m_path;
};

// Decoding and encoding helpers. The conventions every value type follows:
// - `static T T::fromJson(const Json&)` decodes strictly and throws JsonError; `Json T::toJson() const`
//   encodes and throws JsonError for a non-finite number.
// - Numbers are JSON numbers, never booleans or texts; NaN and infinities are refused both ways.
// - A required key must be present and not null. An optional key reads as absent when it is missing or
//   null; encoders leave absent optionals out (never write null).
// - Enumerations are stored as their exact texts (case matters).
namespace json {

// --- single values (throw JsonError with an empty path) ---
double toNumber(const Json& value);
// A number with an integral value that fits in 64 bits (16 and 16.0 both give 16; 16.5 fails).
std::int64_t toInteger(const Json& value);
bool toBool(const Json& value);
std::string toString(const Json& value);
// Checks the kind and returns the value itself.
const Json& toObject(const Json& value);
const Json& toArray(const Json& value);

// Decodes a text enumeration: `parse(std::string_view)` returns std::optional<E>; none is an error
// naming the text.
template <class Parse>
auto toEnum(const Json& value, Parse&& parse) -> typename decltype(parse(std::string_view{}))::value_type {
    const std::string text = toString(value);
    if (auto parsed = parse(std::string_view(text))) {
        return *parsed;
    }
    throw JsonError("unknown value \"" + text + "\"");
}

// --- keys of an object (the value must be an object; errors carry the key in their path) ---
// The value under `key`; throws when the key is missing or null.
const Json& required(const Json& object, std::string_view key);
// The value under `key`, or nullptr when it is missing or null.
const Json* optional(const Json& object, std::string_view key);

// Decodes the required value under `key` with `decode(const Json&)`, prefixing any error with the key.
template <class Decode>
auto field(const Json& object, std::string_view key, Decode&& decode) -> decltype(decode(object)) {
    const Json& value = required(object, key);
    try {
        return decode(value);
    } catch (const JsonError& error) {
        throw error.within(key);
    }
}

// Like field(), but a missing or null key gives none.
template <class Decode>
auto optionalField(const Json& object, std::string_view key, Decode&& decode)
    -> std::optional<decltype(decode(object))> {
    const Json* value = optional(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    try {
        return decode(*value);
    } catch (const JsonError& error) {
        throw error.within(key);
    }
}

// Decodes every element of an array with `decode`, prefixing any error with "[index]".
template <class Decode>
auto arrayOf(const Json& value, Decode&& decode) -> std::vector<decltype(decode(value))> {
    const Json& array = toArray(value);
    std::vector<decltype(decode(value))> result;
    result.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            result.push_back(decode(array[i]));
        } catch (const JsonError& error) {
            throw error.within("[" + std::to_string(i) + "]");
        }
    }
    return result;
}

// Shorthands for the common field kinds.
double requiredNumber(const Json& object, std::string_view key);
std::optional<double> optionalNumber(const Json& object, std::string_view key);
std::int64_t requiredInteger(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);
bool requiredBool(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);

// --- encoding ---
// A JSON number for `value`; throws JsonError for NaN or an infinity (nlohmann would silently write
// null, which no decoder of ours reads back as a number).
Json number(double value);
// Throws JsonError naming the first non-finite number anywhere in `value`.
void requireFinite(const Json& value);

// --- text ---
enum class Style {
    pretty,  // two-space indentation, one key per line
    compact, // no white space
};
// The text of `value` with sorted keys; refuses non-finite numbers (JsonError).
std::string dump(const Json& value, Style style);
// Parses a JSON text; malformed text throws JsonError naming the byte position.
Json parse(std::string_view text);

} // namespace json
} // namespace qv
