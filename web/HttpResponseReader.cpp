#include "web/HttpResponseReader.h"

#include <QList>

#include <algorithm>

namespace qv {

namespace {

// A chunk-size line or one trailer line is a few bytes; the trailers together stay under the head's limit.
constexpr qsizetype kMaximumChunkLine = 4096;

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isTokenCharacter(char c) {
    return c > ' ' && c < 127 && c != ':';
}

// One line without its line break ("\r\n", or a bare "\n", which recipients may accept).
QByteArrayView withoutCarriageReturn(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

std::optional<std::int64_t> hexSize(QByteArrayView text) {
    // Chunk extensions after ";" are allowed and ignored.
    if (const qsizetype semicolon = text.indexOf(';'); semicolon >= 0) {
        text = text.first(semicolon);
    }
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 15) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

HttpResponseReader::HttpResponseReader(ResponseBody wanted)
    : m_wanted(wanted) {}

HttpResponseReader::State HttpResponseReader::feed(QByteArrayView bytes) {
    if (!bytes.isEmpty()) {
        m_anyBytes = true;
    }
    while (!bytes.isEmpty() && (m_state == State::head || m_state == State::body)) {
        const qsizetype used = m_state == State::head ? feedHead(bytes) : feedBody(bytes);
        bytes = bytes.sliced(used);
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::endOfStream() {
    if (m_state == State::body && m_framing == Framing::toClose) {
        m_state = State::done;
    } else if (m_state == State::head || m_state == State::body) {
        m_state = State::incomplete;
    }
    return m_state;
}

qsizetype HttpResponseReader::feedHead(QByteArrayView bytes) {
    // The head ends at the first empty line. Only the new bytes are searched, with the one before them
    // (a line break split over two reads).
    const qsizetype before = m_head.size();
    const qsizetype room = maxResponseHeadBytes - before;
    const QByteArrayView taken = bytes.first(std::min(bytes.size(), room + 1));
    m_head.append(taken);
    // Anything that does not begin like a status line is not HTTP; say so as early as it shows.
    const qsizetype prefix = std::min<qsizetype>(5, m_head.size());
    if (QByteArrayView(m_head).first(prefix) != QByteArrayView("HTTP/").first(prefix)) {
        m_state = State::notHttp;
        return bytes.size();
    }
    qsizetype end = -1;
    for (qsizetype i = std::max<qsizetype>(0, before - 3); i < m_head.size(); ++i) {
        if (m_head[i] != '\n') {
            continue;
        }
        if (i >= 1 && m_head[i - 1] == '\n') {
            end = i + 1;
            break;
        }
        if (i >= 2 && m_head[i - 1] == '\r' && m_head[i - 2] == '\n') {
            end = i + 1;
            break;
        }
    }
    if (end < 0) {
        if (m_head.size() > maxResponseHeadBytes) {
            m_state = State::tooLarge;
        }
        return taken.size();
    }
    const qsizetype usedOfTaken = end - before;
    const QByteArray head = m_head.first(end);
    m_head.clear();
    if (!parseHead(head)) {
        return bytes.size();
    }
    return usedOfTaken;
}

bool HttpResponseReader::parseHead(QByteArrayView head) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '\n') {
            lines.append(withoutCarriageReturn(head.sliced(start, i - start)));
            start = i + 1;
        }
    }
    while (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        m_state = State::notHttp;
        return false;
    }
    // "HTTP/1.1 200 OK": the version, a space, three digits, and a reason (possibly empty).
    const QByteArrayView statusLine = lines.front();
    const bool versionOk = statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 ");
    const QByteArrayView code =
        statusLine.sliced(std::min<qsizetype>(9, statusLine.size()))
            .first(std::min<qsizetype>(3, std::max<qsizetype>(0, statusLine.size() - 9)));
    if (!versionOk || code.size() != 3 || !isDigits(code) ||
        (statusLine.size() > 12 && statusLine[12] != ' ')) {
        m_state = State::notHttp;
        return false;
    }
    const int status = code.toInt();
    if (status < 100 || status > 599 || status == 101) {
        // 101 would switch to a protocol nobody asked for.
        m_state = State::notHttp;
        return false;
    }

    std::optional<std::int64_t> length;
    bool chunked = false;
    bool hasTransferEncoding = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no names with spaces: such a head is no answer to rely on.
        if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenCharacter)) {
            m_state = State::notHttp;
            return false;
        }
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name == "content-length") {
            if (!isDigits(value) || value.size() > 18 || (length && *length != value.toLongLong())) {
                m_state = State::notHttp;
                return false;
            }
            length = value.toLongLong();
        } else if (name == "transfer-encoding") {
            hasTransferEncoding = true;
            const QList<QByteArray> codings = value.toByteArray().split(',');
            chunked = codings.back().trimmed().toLower() == "chunked";
        }
    }
    if (status < 200) {
        // An interim answer ("100 Continue"): the final one follows on the same connection.
        return true;
    }
    m_status = status;
    if (m_wanted == ResponseBody::ignored || status == 204 || status == 304) {
        m_state = State::done;
        return false;
    }
    if (hasTransferEncoding) {
        // The transfer coding decides, whatever a length says; a coding other than chunked runs to the
        // end of the connection.
        m_framing = chunked ? Framing::chunked : Framing::toClose;
    } else if (length) {
        m_framing = Framing::length;
        m_remaining = *length;
        if (*length > maxResponseBodyBytes) {
            m_state = State::tooLarge;
            return false;
        }
        if (*length == 0) {
            m_state = State::done;
            return false;
        }
    } else {
        m_framing = Framing::toClose;
    }
    m_state = State::body;
    return true;
}

bool HttpResponseReader::append(QByteArrayView bytes) {
    if (m_body.size() + bytes.size() > maxResponseBodyBytes) {
        m_state = State::tooLarge;
        return false;
    }
    m_body.append(bytes);
    return true;
}

qsizetype HttpResponseReader::feedBody(QByteArrayView bytes) {
    switch (m_framing) {
    case Framing::length: {
        const qsizetype take = static_cast<qsizetype>(std::min<std::int64_t>(m_remaining, bytes.size()));
        append(bytes.first(take));
        m_remaining -= take;
        if (m_remaining == 0 && m_state == State::body) {
            m_state = State::done;
        }
        // What follows a complete body on a closing connection is nobody's.
        return bytes.size();
    }
    case Framing::toClose:
        append(bytes);
        return bytes.size();
    case Framing::chunked:
        return feedChunked(bytes);
    case Framing::none:
        break;
    }
    m_state = State::done;
    return bytes.size();
}

qsizetype HttpResponseReader::feedChunked(QByteArrayView bytes) {
    switch (m_chunkStep) {
    case ChunkStep::size:
    case ChunkStep::trailers: {
        const qsizetype newline = bytes.indexOf('\n');
        const QByteArrayView piece = newline < 0 ? bytes : bytes.first(newline);
        m_line.append(piece);
        if (m_line.size() > kMaximumChunkLine) {
            m_state = State::tooLarge;
            return bytes.size();
        }
        if (newline < 0) {
            return bytes.size();
        }
        const QByteArrayView line = withoutCarriageReturn(m_line);
        if (m_chunkStep == ChunkStep::size) {
            const std::optional<std::int64_t> size = hexSize(line);
            if (!size) {
                m_state = State::notHttp;
            } else if (*size > maxResponseBodyBytes - m_body.size()) {
                m_state = State::tooLarge;
            } else if (*size == 0) {
                m_chunkStep = ChunkStep::trailers;
            } else {
                m_remaining = *size;
                m_chunkStep = ChunkStep::data;
            }
        } else if (line.isEmpty()) {
            m_state = State::done;
        } else {
            m_trailerBytes += m_line.size();
            if (m_trailerBytes > maxResponseHeadBytes) {
                m_state = State::tooLarge;
            }
        }
        m_line.clear();
        return newline + 1;
    }
    case ChunkStep::data: {
        const qsizetype take = static_cast<qsizetype>(std::min<std::int64_t>(m_remaining, bytes.size()));
        append(bytes.first(take));
        m_remaining -= take;
        if (m_remaining == 0) {
            m_chunkStep = ChunkStep::dataEnd;
        }
        return take;
    }
    case ChunkStep::dataEnd: {
        // The line break after a chunk's data, and nothing else.
        qsizetype used = 0;
        for (; used < bytes.size(); ++used) {
            const char c = bytes[used];
            if (c == '\n') {
                m_chunkStep = ChunkStep::size;
                return used + 1;
            }
            if (c != '\r') {
                m_state = State::notHttp;
                return bytes.size();
            }
        }
        return used;
    }
    }
    return bytes.size();
}

} // namespace qv
