#pragma once

#include "model/Json.h"

namespace qv {

namespace json {
// How deep values may nest in a JSON text that json::parse reads (an object or array inside another
// counts one level). The system's own documents nest a handful of levels; a text nested deeper is refused
// rather than held, since every walk over such a value (checking it, writing it back) would go as deep.
inline constexpr int maxDepth = 64;
} // namespace json

// json::parse met a text nested deeper than json::maxDepth: valid JSON, but not held.
class JsonDepthError : public JsonError {
public:
    using JsonError::JsonError;
};

} // namespace qv
