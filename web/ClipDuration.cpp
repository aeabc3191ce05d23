#include "web/ClipDuration.h"

#include <QFile>

#include <cmath>
#include <optional>

namespace qv {

namespace {

// Top-level and "moov" boxes of a real movie number a handful; this only bounds damaged files.
constexpr int maxBoxes = 100000;

struct Box {
    QByteArray type;
    qint64 contentStart = 0;
    qint64 end = 0;
};

quint64 bigEndian(const QByteArray& bytes, qsizetype offset, int count) {
    quint64 value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes[offset + i]);
    }
    return value;
}

[[noreturn]] void unreadable() {
    throw ClipMediaError(QStringLiteral("Quorvane couldn't read the clip's duration."));
}

QByteArray readAt(QFile& file, qint64 position, qint64 count) {
    if (!file.seek(position)) {
        unreadable();
    }
    QByteArray bytes = file.read(count);
    if (bytes.size() != count) {
        unreadable();
    }
    return bytes;
}

// The boxes directly inside [start, end).
std::vector<Box> boxesIn(QFile& file, qint64 start, qint64 end) {
    std::vector<Box> boxes;
    qint64 position = start;
    while (position + 8 <= end) {
        if (boxes.size() >= maxBoxes) {
            unreadable();
        }
        const QByteArray header = readAt(file, position, 8);
        quint64 size = bigEndian(header, 0, 4);
        qint64 headerSize = 8;
        if (size == 1) {
            if (position + 16 > end) {
                unreadable();
            }
            size = bigEndian(readAt(file, position + 8, 8), 0, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = static_cast<quint64>(end - position);
        }
        if (size < static_cast<quint64>(headerSize) || size > static_cast<quint64>(end - position)) {
            unreadable();
        }
        boxes.push_back(Box{header.mid(4, 4), position + headerSize, position + static_cast<qint64>(size)});
        position += static_cast<qint64>(size);
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// A movie header's timescale and duration; no duration when the header leaves it open (all ones).
struct Timing {
    quint64 timescale = 0;
    std::optional<quint64> duration;
};

Timing readMovieHeader(QFile& file, const Box& mvhd) {
    const QByteArray bytes =
        readAt(file, mvhd.contentStart, std::min<qint64>(mvhd.end - mvhd.contentStart, 32));
    if (bytes.size() < 1) {
        unreadable();
    }
    const int version = static_cast<quint8>(bytes[0]);
    Timing timing;
    if (version == 1) {
        if (bytes.size() < 32) {
            unreadable();
        }
        timing.timescale = bigEndian(bytes, 20, 4);
        const quint64 duration = bigEndian(bytes, 24, 8);
        if (duration != ~quint64{0}) {
            timing.duration = duration;
        }
    } else {
        if (bytes.size() < 20) {
            unreadable();
        }
        timing.timescale = bigEndian(bytes, 12, 4);
        const quint64 duration = bigEndian(bytes, 16, 4);
        if (duration != 0xffffffffu) {
            timing.duration = duration;
        }
    }
    return timing;
}

std::optional<quint64> readFragmentDuration(QFile& file, const std::vector<Box>& moovChildren) {
    const Box* mvex = find(moovChildren, "mvex");
    if (!mvex) {
        return std::nullopt;
    }
    // `find` points into the list: keep it for as long as the box is read.
    const std::vector<Box> mvexChildren = boxesIn(file, mvex->contentStart, mvex->end);
    const Box* mehd = find(mvexChildren, "mehd");
    if (!mehd || mehd->end - mehd->contentStart < 8) {
        return std::nullopt;
    }
    const QByteArray bytes =
        readAt(file, mehd->contentStart, std::min<qint64>(mehd->end - mehd->contentStart, 12));
    if (static_cast<quint8>(bytes[0]) == 1) {
        return bytes.size() >= 12 ? std::optional(bigEndian(bytes, 4, 8)) : std::nullopt;
    }
    return bigEndian(bytes, 4, 4);
}

} // namespace

double clipDurationSeconds(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ClipMediaError(QStringLiteral("Quorvane couldn't open the clip: %1").arg(file.errorString()));
    }
    const std::vector<Box> top = boxesIn(file, 0, file.size());
    const Box* moov = find(top, "moov");
    if (!moov) {
        unreadable();
    }
    const std::vector<Box> children = boxesIn(file, moov->contentStart, moov->end);
    const Box* mvhd = find(children, "mvhd");
    if (!mvhd) {
        unreadable();
    }
    Timing timing = readMovieHeader(file, *mvhd);
    if (!timing.duration || *timing.duration == 0) {
        if (const auto fragments = readFragmentDuration(file, children)) {
            timing.duration = fragments;
        }
    }
    if (!timing.duration || timing.timescale == 0) {
        return 0.0;
    }
    const double seconds = static_cast<double>(*timing.duration) / static_cast<double>(timing.timescale);
    return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

} // namespace qv
