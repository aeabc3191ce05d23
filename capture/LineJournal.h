#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class RepeatingTimer;

// An append-only file of text lines that a recorder keeps beside the file it writes at stop, so that a
// recording killed mid-way still has its samples: lines are gathered in memory and written to the end of
// the file from a timer thread every `interval` (half a second by default), never rewriting what is there. A
// killed process loses at most the lines of the last interval; a line is written whole or is the file's
// last, cut-off line (readers skip a line that does not parse).
//
// A write that fails (a full disk, an I/O error, the file removed) stops the journal: later lines are
// dropped and `onWriteFailure` hears the reason once, on the timer's thread or the caller of `flush`.
//
// Thread-safety: `append` from any thread; `flush`, `close` and `remove` from the owner's thread.
class LineJournal {
public:
    using FailureHandler = std::function<void(const std::string& reason)>;

    // Creates (or empties) the file and starts the timer. Throws PlatformError when it cannot be created.
    LineJournal(std::filesystem::path path, FailureHandler onWriteFailure,
                std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    ~LineJournal(); // closes (writing what is gathered)
    LineJournal(const LineJournal&) = delete;
    LineJournal& operator=(const LineJournal&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Adds one line (without its line feed).
    void append(const std::string& line);
    // Writes what is gathered now. False once the journal has failed.
    bool flush();
    // Stops the timer, writes what is gathered and closes the file. Idempotent.
    void close();
    // Closes and deletes the file (its lines are in the final file now).
    void remove();

    bool hasFailed() const;

private:
    bool writePending(std::unique_lock<std::mutex>& writeGuard);

    std::filesystem::path m_path;
    FailureHandler m_onWriteFailure;
    std::unique_ptr<RepeatingTimer> m_timer;
    mutable std::mutex m_lock; // guards m_pending and m_failed
    std::string m_pending;
    bool m_failed = false;
    std::mutex m_writeLock; // one write at a time; guards m_fd
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace qv
