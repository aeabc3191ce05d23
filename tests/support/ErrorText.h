#pragma once

#include <exception>
#include <functional>
#include <string>

namespace qv::test {

// What `action` threw (the exception's message), or "" when it threw nothing.
inline std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace qv::test
