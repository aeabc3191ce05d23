#pragma once

// Small hand-made MP4 files: "ftyp", a "moov" with a movie header of the given timescale and duration,
// and an "mdat" with the given payload. Enough for duration loading and for uploads whose bytes the
// server compares.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <random>

namespace qv::test {

inline QByteArray box(const char* type, const QByteArray& content) {
    QByteArray out;
    const quint32 size = static_cast<quint32>(content.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((size >> shift) & 0xff));
    }
    out.append(type, 4);
    out.append(content);
    return out;
}

inline QByteArray bigEndian(quint64 value, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return out;
}

/// A movie header box: version 0 (32-bit times) or 1 (64-bit times).
inline QByteArray mvhd(quint32 timescale, quint64 duration, int version = 0) {
    QByteArray content;
    content.append(static_cast<char>(version));
    content.append(QByteArray(3, '\0'));
    const int timeBytes = version == 1 ? 8 : 4;
    content.append(QByteArray(2 * timeBytes, '\0')); // creation and modification times
    content.append(bigEndian(timescale, 4));
    content.append(bigEndian(duration, timeBytes));
    content.append(QByteArray(80, '\0')); // rate, volume, matrix … (not read)
    return box("mvhd", content);
}

inline QByteArray randomBytes(qsizetype size, unsigned seed = 7) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

inline QByteArray movie(const QByteArray& moovContent, const QByteArray& payload = {}) {
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2mp41", 20)) + box("moov", moovContent) +
           box("mdat", payload);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace qv::test
