#pragma once

#include <string>

namespace qv {

// Whether the sound server lets us record. Linux has no microphone prompt: a client the server accepts
// may open any source, so the honest question is whether the server answers and accepts us.
struct SoundServerAccess {
    enum class Status {
        answers,      // connected
        refused,      // a server answered but refused this client (its access control)
        notAnswering, // no server answered in time
    };
    Status status = Status::notAnswering;
    std::string detail; // the client library's reason, when not `answers`

    // Connects once (never starting a server) and disconnects. Never throws; blocks up to the
    // connection's time-out. Any thread.
    static SoundServerAccess probe();
};

} // namespace qv
