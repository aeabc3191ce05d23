#pragma once

#include "model/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class SerialQueue;
class X11CursorWatcher;
struct X11CursorImage;

// Records what the cursor looks like during a recording. Whenever the X server shows another cursor it
// names the cursor's shape and gives every distinct appearance (shape name and picture) an identifier;
// each new appearance is saved once as "<id>.png" in the session's "cursors" folder and described by
// one JSON line in "cursors.json". The identifier of the appearance seen last is offered to the cursor
// recorder. Nothing is done while the cursor stays the same.
//
// Threads: `start` and `stop` from the owner's thread; appearances are looked at on the cursor watcher's
// thread; images and lines are written on the serial utility queue "QuorvaneCursorImages", in the order
// the appearances were seen; `currentCursorId` from any thread.
class CursorAppearanceSampler {
public:
    struct Entry {
        std::string id;    // a new UUID, upper-case text
        std::string shape; // the shape name
        Point hotspot;     // within the image, pixels
        Size size;         // of the image, pixels

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    CursorAppearanceSampler();
    ~CursorAppearanceSampler(); // stops, then lets the image queue finish its work
    CursorAppearanceSampler(const CursorAppearanceSampler&) = delete;
    CursorAppearanceSampler& operator=(const CursorAppearanceSampler&) = delete;

    // Creates the "cursors" folder in `sessionDirectory` (std::filesystem::filesystem_error when it
    // cannot) and starts watching the cursor on `displayName` (empty: $DISPLAY; PlatformError when the
    // display has no cursor notifications). A failed start leaves the folder in place and samples nothing.
    // Lines are added to an existing "cursors.json".
    void start(const std::filesystem::path& sessionDirectory, const std::string& displayName = {});
    // Stops watching and waits until every appearance seen before has its image and line written; no
    // line is added afterwards. Never fails.
    void stop();

    // The identifier of the appearance seen last; "unknown" before the first one.
    std::string currentCursorId() const;

    // One look at the cursor: registers a new appearance (and queues its image and line) or makes a
    // known one current. Called by the watcher for every change.
    void tick(const X11CursorImage& image);

    // Waits until every image and line queued so far has been written.
    void drainImageQueue();

    // The shape name of an X cursor name ("xterm" → "IBeamCursor"); "customCursor" for unknown or
    // empty names.
    static std::string shapeName(std::string_view xCursorName);

private:
    void writeCursorImage(const Entry& entry, const X11CursorImage& image);

    mutable std::mutex m_lock; // guards the fields below, except m_metadataFile
    std::unique_ptr<X11CursorWatcher> m_watcher;
    // shape name → picture bytes (size and pixels) → appearance
    std::map<std::string, std::map<std::vector<std::uint8_t>, Entry>> m_cursorMap;
    std::string m_currentCursorId = "unknown";
    std::optional<std::filesystem::path> m_recordingURL;
    std::optional<std::filesystem::path> m_cursorsDirectory;
    // Guards m_metadataFile and the appends to it, apart from m_lock: a slow disk never holds up a look
    // at the cursor or the recorder reading the current identifier.
    std::mutex m_fileLock;
    std::optional<std::filesystem::path> m_metadataFile; // "cursors.json" while sampling
    std::unique_ptr<SerialQueue> m_imageQueue;           // declared last: drained first on destruction
};

} // namespace qv
