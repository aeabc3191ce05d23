#include "model/Json.h"

#include <cmath>
#include <limits>

namespace qv {

JsonError::JsonError(std::string reason, std::string path)
    : std::runtime_error(path.empty() ? reason : path + ": " + reason)
    , m_reason(std::move(reason))
    , m_path(std::move(path)) {}

JsonError JsonError::within(std::string_view segment) const {
    std::string path(segment);
    if (!m_path.empty()) {
        if (m_path.front() != '[') {
            path += '.';
        }
        path += m_path;
    }
    return JsonError(m_reason, std::move(path));
}

namespace json {
namespace {

const char* kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        return "nothing";
    default:
        return "a number";
    }
}

[[noreturn]] void wrongKind(const char* expected, const Json& value) {
    throw JsonError(std::string("expected ") + expected + ", found " + kindName(value));
}

} // namespace

double toNumber(const Json& value) {
    if (!value.is_number()) {
        wrongKind("a number", value);
    }
    const double result = value.get<double>();
    if (!std::isfinite(result)) {
        throw JsonError("number out of range");
    }
    return result;
}

std::int64_t toInteger(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonError("integer out of range");
        }
        return static_cast<std::int64_t>(u);
    }
    const double d = toNumber(value);
    // 2^63 is exactly representable; everything below it converts without overflow.
    if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        throw JsonError("expected an integer");
    }
    return static_cast<std::int64_t>(d);
}

bool toBool(const Json& value) {
    if (!value.is_boolean()) {
        wrongKind("a boolean", value);
    }
    return value.get<bool>();
}

std::string toString(const Json& value) {
    if (!value.is_string()) {
        wrongKind("a text", value);
    }
    return value.get<std::string>();
}

const Json& toObject(const Json& value) {
    if (!value.is_object()) {
        wrongKind("an object", value);
    }
    return value;
}

const Json& toArray(const Json& value) {
    if (!value.is_array()) {
        wrongKind("an array", value);
    }
    return value;
}

const Json& required(const Json& object, std::string_view key) {
    toObject(object);
    const auto it = object.find(key);
    if (it == object.end()) {
        throw JsonError("missing key \"" + std::string(key) + "\"");
    }
    if (it->is_null()) {
        throw JsonError("required value is null", std::string(key));
    }
    return *it;
}

const Json* optional(const Json& object, std::string_view key) {
    toObject(object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

double requiredNumber(const Json& object, std::string_view key) {
    return field(object, key, toNumber);
}
std::optional<double> optionalNumber(const Json& object, std::string_view key) {
    return optionalField(object, key, toNumber);
}
std::int64_t requiredInteger(const Json& object, std::string_view key) {
    return field(object, key, toInteger);
}
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
    return optionalField(object, key, toInteger);
}
bool requiredBool(const Json& object, std::string_view key) {
    return field(object, key, toBool);
}
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    return optionalField(object, key, toBool);
}
std::string requiredString(const Json& object, std::string_view key) {
    return field(object, key, toString);
}
std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    return optionalField(object, key, toString);
}

Json number(double value) {
    if (!std::isfinite(value)) {
        throw JsonError("cannot encode a non-finite number");
    }
    return Json(value);
}

void requireFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) {
            throw JsonError("cannot encode a non-finite number");
        }
        return;
    case Json::value_t::array:
        for (std::size_t i = 0; i < value.size(); ++i) {
            try {
                requireFinite(value[i]);
            } catch (const JsonError& error) {
                throw error.within("[" + std::to_string(i) + "]");
            }
        }
        return;
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            try {
                requireFinite(it.value());
            } catch (const JsonError& error) {
                throw error.within(it.key());
            }
        }
        return;
    default:
        return;
    }
}

std::string dump(const Json& value, Style style) {
    requireFinite(value);
    try {
        return value.dump(style == Style::pretty ? 2 : -1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        // Only invalid UTF-8 in a text can fail here.
        throw JsonError(std::string("cannot encode: ") + error.what());
    }
}

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) { // parse_error, or out_of_range for 1e400
        std::string message = error.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep the position and the cause.
        if (const auto close = message.find("] ");
            message.starts_with("[json.") && close != std::string::npos) {
            message.erase(0, close + 2);
        }
        throw JsonError("not valid JSON (" + message + ")");
    }
}

} // namespace json
} // namespace qv
