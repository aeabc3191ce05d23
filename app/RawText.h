#pragma once

#include <QString>

#include <string_view>

namespace qv {

// The stored text of an enumeration value (its rawValue) as a QString.
template <class E> QString rawText(E value) {
    const std::string_view raw = rawValue(value);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

} // namespace qv
