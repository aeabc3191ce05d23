#include "pulse/AudioSources.h"

#include "pulse/PulseConnection.h"

namespace qv {

std::optional<AudioSource> findAudioSource(const std::string& name) {
    PulseConnection server;
    PulseConnection::Lock lock(server);
    const std::string sourceName = name.empty() ? server.defaultDevices().first : name;
    if (sourceName.empty()) {
        return std::nullopt;
    }
    const auto info = server.sourceInfo(sourceName);
    if (!info) {
        return std::nullopt;
    }
    return AudioSource{info->name, info->description.empty() ? info->name : info->description,
                       info->isMonitor};
}

} // namespace qv
