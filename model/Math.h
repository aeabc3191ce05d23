#pragma once

namespace qv {

// Tolerance for comparing times (seconds) and rates throughout the clip model: two values closer than
// this are treated as the same instant.
inline constexpr double kTimeEpsilon = 1e-6;

// min(max(v, lo), hi), in exactly that order. Unlike std::clamp it is defined when lo > hi (the result is
// hi) and it passes NaN through unchanged, which callers rely on to spot a bad input afterwards.
template <class T> constexpr T clampv(T v, T lo, T hi) {
    const T raised = (lo > v) ? lo : v;
    return (hi < raised) ? hi : raised;
}

} // namespace qv
