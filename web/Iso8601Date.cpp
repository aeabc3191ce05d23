#include "web/Iso8601Date.h"

#include <QDate>
#include <QTime>

namespace qv {

namespace {

// Reads exactly `count` ASCII digits at `pos`; advances `pos`. Returns -1 when they are not all digits.
int digits(const QString& text, qsizetype& pos, int count) {
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    return value;
}

bool expect(const QString& text, qsizetype& pos, char c) {
    if (pos < text.size() && text[pos] == QLatin1Char(c)) {
        ++pos;
        return true;
    }
    return false;
}

[[noreturn]] void invalid(const QString& text) {
    throw DateDecodingError("Invalid ISO-8601 date: " + text.toStdString());
}

} // namespace

QDateTime decodeISO8601Date(const QString& text) {
    qsizetype pos = 0;
    const int year = digits(text, pos, 4);
    if (year < 0 || !expect(text, pos, '-')) {
        invalid(text);
    }
    const int month = digits(text, pos, 2);
    if (month < 0 || !expect(text, pos, '-')) {
        invalid(text);
    }
    const int day = digits(text, pos, 2);
    if (day < 0 || !expect(text, pos, 'T')) {
        invalid(text);
    }
    const int hour = digits(text, pos, 2);
    if (hour < 0 || !expect(text, pos, ':')) {
        invalid(text);
    }
    const int minute = digits(text, pos, 2);
    if (minute < 0 || !expect(text, pos, ':')) {
        invalid(text);
    }
    const int second = digits(text, pos, 2);
    if (second < 0) {
        invalid(text);
    }
    int millisecond = 0;
    if (expect(text, pos, '.')) {
        int count = 0;
        while (pos < text.size() && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) {
            if (count < 3) {
                millisecond = millisecond * 10 + (text[pos].unicode() - '0');
            }
            ++count;
            ++pos;
        }
        if (count < 1 || count > 9) {
            invalid(text);
        }
        for (int i = count; i < 3; ++i) {
            millisecond *= 10;
        }
    }
    int offsetSeconds = 0;
    if (!expect(text, pos, 'Z')) {
        int sign = 0;
        if (expect(text, pos, '+')) {
            sign = 1;
        } else if (expect(text, pos, '-')) {
            sign = -1;
        } else {
            invalid(text);
        }
        const int offsetHours = digits(text, pos, 2);
        if (offsetHours < 0 || !expect(text, pos, ':')) {
            invalid(text);
        }
        const int offsetMinutes = digits(text, pos, 2);
        if (offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) {
            invalid(text);
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (pos != text.size()) {
        invalid(text);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid()) {
        invalid(text);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace qv
