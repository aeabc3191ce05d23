#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// A failure of the renderers: the GPU renderer, its targets and read-backs, the CPU compositor. `what()`
// is a description fit to show; the layers above decide how to present it (the exporters report it as
// their own failure).
class RenderError : public std::runtime_error {
public:
    enum class Kind {
        gpuFailed,          // the GPU or GL context could not do what was asked
        invalidInstruction, // "Invalid video composition instruction."
        noRenderBuffer,     // "Failed to allocate render buffer."
    };

    RenderError(Kind kind, const std::string& description)
        : std::runtime_error(description)
        , m_kind(kind) {}

    static RenderError invalidInstruction() {
        return {Kind::invalidInstruction, "Invalid video composition instruction."};
    }
    static RenderError noRenderBuffer() {
        return {Kind::noRenderBuffer, "Failed to allocate render buffer."};
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace qv
