#include "model/Json.h"
#include "model/JsonDepth.h"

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

namespace {

// Walks a text without building it, only to find its nesting depth: nlohmann's parser keeps its own
// stack, but the value it would build could not be walked back recursively. Stops at the first level too
// deep; any other fault is left to the real parse, which names it.
class DepthCheck : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter() {
        ++m_depth;
        if (m_depth > json::maxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

Json parse(std::string_view text) {
    DepthCheck depth;
    try {
        Json::sax_parse(text.begin(), text.end(), &depth);
    } catch (const Json::exception&) {
        // Left to the parse below, which reports it.
    }
    if (depth.tooDeep()) {
        throw JsonDepthError("not usable JSON (values nested deeper than " + std::to_string(maxDepth) +
                             " levels)");
    }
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
