#pragma once

#include <functional>

namespace qv {

/// Stores `value` in `member` and emits `changed` of `owner` when it differs by `same`. A value that does
/// not change is still stored, silently (a not-a-number always differs, itself included).
template <class Owner, class T, class Same = std::equal_to<>>
void assignIfChanged(Owner* owner, T& member, const T& value, void (Owner::*changed)(), Same same = {}) {
    const bool unchanged = same(member, value);
    member = value;
    if (!unchanged) {
        emit(owner->*changed)();
    }
}

} // namespace qv
