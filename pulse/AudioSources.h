#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// A sound input of the sound server, by its server name (the identifier a capture is opened with) and
// the description that sound settings show (the name a person knows it by).
struct AudioSource {
    std::string name;
    std::string description;
    bool isMonitor = false; // what an output plays, not a microphone
};

// The source named `name`, or the server's default source when `name` is empty; none when there is no
// such source. Throws PlatformError when no sound server answers. Blocks for one server round trip.
std::optional<AudioSource> findAudioSource(const std::string& name);

// The microphones of the sound server: its sources without the monitors of its outputs, in the server's
// order. Throws PlatformError when no sound server answers. Blocks for one server round trip.
std::vector<AudioSource> listMicrophones();

} // namespace qv
