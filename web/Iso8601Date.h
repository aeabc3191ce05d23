#pragma once

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace qv {

/// Thrown when a response's point in time is not an internet date-time.
class DateDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads an ISO-8601 internet date-time as the web application sends it: a full date with hyphens, "T",
/// a time with colons and optionally 1 to 9 fractional digits, and a time zone of "Z" or an offset with
/// a colon ("2025-03-01T10:15:30.250Z", "2025-03-01T12:15:30+02:00"). The result is in UTC with
/// millisecond precision (further digits are dropped). Throws DateDecodingError with
/// "Invalid ISO-8601 date: " followed by the text otherwise.
QDateTime decodeISO8601Date(const QString& text);

} // namespace qv
