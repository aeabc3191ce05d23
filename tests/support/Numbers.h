#pragma once

#include <limits>

namespace qv::test {

// The values that are not ordinary numbers, for the cases that feed them in.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace qv::test
