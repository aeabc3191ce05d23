#pragma once

// An environment variable set (or unset) for the life of one object, for tests of code that reads the
// environment.

#include <QByteArray>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::test {

/// Sets (or with none, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value)
        : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            qputenv(m_name.c_str(), QByteArray::fromStdString(*value));
        } else {
            qunsetenv(m_name.c_str());
        }
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace qv::test
