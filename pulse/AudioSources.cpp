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

std::vector<AudioSource> listMicrophones() {
    PulseConnection server;
    std::vector<PulseConnection::DeviceInfo> devices;
    {
        PulseConnection::Lock lock(server);
        devices = server.sources();
    }
    std::vector<AudioSource> microphones;
    for (const auto& device : devices) {
        if (!device.isMonitor) {
            microphones.push_back(
                {device.name, device.description.empty() ? device.name : device.description, false});
        }
    }
    return microphones;
}

} // namespace qv
