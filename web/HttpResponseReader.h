#pragma once

#include "web/HttpExchange.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace qv {

/// Reads one HTTP/1.x answer as its bytes arrive, within the head and body limits of HttpExchange.h.
/// Interim answers (1xx, but 101) are skipped; a body is taken by its length, in chunks, or to the end of
/// the connection. Pure: no I/O, no Qt event loop.
class HttpResponseReader {
public:
    enum class State {
        head,       // waiting for the rest of the status line and headers
        body,       // waiting for the rest of the body
        done,       // the answer is complete (with an ignored body: its head is)
        notHttp,    // what came is not an HTTP/1.x answer
        tooLarge,   // the head or the body is over its limit
        incomplete, // the connection ended before the answer was complete
    };

    explicit HttpResponseReader(ResponseBody wanted = ResponseBody::read);

    /// Takes the next bytes of the connection; returns the state after them. Bytes after a finished
    /// answer are ignored.
    State feed(QByteArrayView bytes);
    /// The connection ended: a body read to the end of the connection is complete now.
    State endOfStream();

    State state() const noexcept { return m_state; }
    /// The final status, once the head is in.
    int status() const noexcept { return m_status; }
    const QByteArray& body() const noexcept { return m_body; }
    /// Whether any byte of an answer arrived.
    bool anyBytes() const noexcept { return m_anyBytes; }

private:
    enum class Framing { none, length, chunked, toClose };
    enum class ChunkStep { size, data, dataEnd, trailers };

    qsizetype feedHead(QByteArrayView bytes);
    bool parseHead(QByteArrayView head);
    qsizetype feedBody(QByteArrayView bytes);
    qsizetype feedChunked(QByteArrayView bytes);
    bool append(QByteArrayView bytes);

    ResponseBody m_wanted;
    State m_state = State::head;
    bool m_anyBytes = false;
    QByteArray m_head;
    int m_status = 0;
    Framing m_framing = Framing::none;
    std::int64_t m_remaining = 0; // of the body (length) or of the current chunk
    ChunkStep m_chunkStep = ChunkStep::size;
    QByteArray m_line; // a chunk-size line or a trailer line in the making
    qsizetype m_trailerBytes = 0;
    QByteArray m_body;
};

} // namespace qv
