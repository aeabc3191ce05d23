#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// The error of the display, system-audio and webcam recorders. It carries no user-facing message of its
// own: the application turns it into the text shown when a recording cannot start.
class CaptureError : public std::runtime_error {
public:
    enum class Kind {
        writerFailed, // a recorder could not set up or finish its output; text() says why
        invalidURL,   // no usable output location (the recorders themselves never throw this)
    };

    // `text` is a fixed sentence of the recorder, the lower layer's description, or "Unknown error" when
    // that is empty.
    static CaptureError writerFailed(std::string text) {
        if (text.empty()) {
            text = "Unknown error";
        }
        return CaptureError(Kind::writerFailed, std::move(text));
    }
    static CaptureError invalidURL() { return CaptureError(Kind::invalidURL, {}); }

    Kind kind() const { return m_kind; }
    // The payload of writerFailed; empty for invalidURL.
    const std::string& text() const { return m_text; }

private:
    CaptureError(Kind kind, std::string text)
        : std::runtime_error(kind == Kind::writerFailed ? "writerFailed: " + text : "invalidURL")
        , m_kind(kind)
        , m_text(std::move(text)) {}

    Kind m_kind;
    std::string m_text;
};

} // namespace qv
