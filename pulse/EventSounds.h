#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// Short sounds of the application through libcanberra (which plays them on the sound server through its
// PulseAudio backend): a file of our own, or an event sound of the desktop's sound theme. Playing never
// blocks and never fails as seen by the caller: without a sound server, the sound is simply not heard.
//
// Thread-safe; completion callbacks run on libcanberra's thread.
class EventSounds {
public:
    EventSounds();
    ~EventSounds(); // cancels what still plays
    EventSounds(const EventSounds&) = delete;
    EventSounds& operator=(const EventSounds&) = delete;

    // Plays `file`. `finished` (optional) is called once when the sound has been played out or could not
    // be played (true only for a sound played to its end).
    void playFile(const std::filesystem::path& file, std::function<void(bool played)> finished = {});
    // Plays the sound theme's event `eventID` (e.g. "complete").
    void playEvent(const std::string& eventID);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The length in seconds of a RIFF/WAVE file of PCM samples, from its header and data size; none when the
// file cannot be read or is not such a file.
std::optional<double> waveFileDuration(const std::filesystem::path& file);

} // namespace qv
