#include "pulse/SoundServerAccess.h"

#include "pulse/PulseConnection.h"

namespace qv {

SoundServerAccess SoundServerAccess::probe() {
    try {
        PulseConnection connection;
        return {SoundServerAccess::Status::answers, {}};
    } catch (const SoundServerConnectionError& error) {
        const bool refused = error.serverError() == PA_ERR_ACCESS || error.serverError() == PA_ERR_AUTHKEY;
        return {refused ? Status::refused : Status::notAnswering, error.what()};
    } catch (const PlatformError& error) {
        return {Status::notAnswering, error.what()};
    }
}

} // namespace qv
