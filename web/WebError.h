#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

/// Base of the web-app connection's errors. `message()` is the text callers show to the user as it
/// stands; `what()` is the same text in UTF-8.
class WebError : public std::runtime_error {
public:
    explicit WebError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace qv
