#pragma once

#include "platform/PixelBuffer.h"
#include "render/GlRenderTarget.h"

#include <chrono>
#include <optional>
#include <vector>

namespace qv {

// Asynchronous read-back of rendered frames: each `start` queues a copy of a target's pixels into a
// pixel-pack buffer and sets a fence behind it, so the GPU goes on with the next frames while the copy
// completes; `finish` waits for the fence and hands the pixels out as BGRA, top row first. `slots`
// read-backs may be outstanding at once.
//
// GL objects of the context current at creation: use and destroy it with that context current, on one
// thread at a time.
class GlFrameReadback {
public:
    using Ticket = int;

    explicit GlFrameReadback(int slots = 3);
    ~GlFrameReadback();
    GlFrameReadback(const GlFrameReadback&) = delete;
    GlFrameReadback& operator=(const GlFrameReadback&) = delete;

    // Queues the copy of the whole target; none when every slot holds an unfinished read-back.
    std::optional<Ticket> start(const GlRenderTarget& target);
    // True when the copy behind the ticket has completed on the GPU; never blocks.
    bool isReady(Ticket ticket);
    // Waits up to `timeout` for the copy, then writes it into `out` (which must have the target's size)
    // and frees the slot. False when the wait timed out (the slot stays taken; call again). Throws
    // std::invalid_argument for an unknown ticket or a buffer of another size, std::runtime_error when
    // the pixels cannot be mapped (the slot is freed).
    bool finish(Ticket ticket, PixelBuffer& out,
                std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max());
    // Read-backs started and not yet finished.
    int pendingCount() const;

private:
    struct Slot {
        unsigned int buffer = 0;
        size_t capacity = 0;
        void* fence = nullptr; // GLsync
        bool busy = false;
        int width = 0;
        int height = 0;
        bool topRowFirst = true;
    };
    Slot& slotFor(Ticket ticket);

    std::vector<Slot> m_slots;
    bool m_readsBgra = false;
};

} // namespace qv
