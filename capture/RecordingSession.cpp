#include "capture/RecordingSession.h"

#include "capture/DisplayRecorder.h"
#include "model/CaptureError.h"
#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

// Runs `work(recorder)` for every recorder on its own thread and waits for all. The first exception to
// arrive (in order of completion) is returned; the others are dropped.
template <class Work>
std::exception_ptr runConcurrently(const std::vector<std::shared_ptr<Recorder>>& recorders, Work work) {
    std::mutex lock;
    std::exception_ptr first;
    std::vector<std::thread> threads;
    threads.reserve(recorders.size());
    for (const auto& recorder : recorders) {
        threads.emplace_back([&, recorder] {
            try {
                work(*recorder);
            } catch (...) {
                std::lock_guard guard(lock);
                if (!first) {
                    first = std::current_exception();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return first;
}

} // namespace

// Shared with the recorders' handlers, which may outlive the session in a recorder someone still holds.
struct RecordingSession::WriteFailureState {
    std::mutex lock;
    std::optional<std::string> message;
    std::vector<std::filesystem::path> failedFiles; // in the order they failed

    void record(const std::filesystem::path& file, const std::string& reason,
                const std::function<void(const std::string&)>& notify) {
        const std::string text = recordingWriteFailureMessage(file, reason);
        {
            std::lock_guard guard(lock);
            if (std::find(failedFiles.begin(), failedFiles.end(), file) == failedFiles.end()) {
                failedFiles.push_back(file);
            }
            if (message) {
                return; // the first failure is the one to tell; later ones follow from it
            }
            message = text;
        }
        if (notify) {
            notify(text);
        }
    }
};

RecordingSession::RecordingSession()
    : clock(std::make_shared<RecordingClock>())
    , m_writeFailure(std::make_shared<WriteFailureState>()) {}

std::string recordingWriteFailureMessage(const std::filesystem::path& file, const std::string& reason) {
    std::string text = reason.empty() ? std::string("Unknown error") : reason;
    if (text.back() != '.') {
        text += '.';
    }
    return "Quorvane stopped the recording because \"" + file.filename().string() +
           "\" couldn't be written: " + text;
}

void RecordingSession::recordWriteFailure(const std::filesystem::path& file, const std::string& reason) {
    m_writeFailure->record(file, reason, onWriteFailure);
}

std::optional<std::string> RecordingSession::writeFailureMessage() const {
    std::vector<std::filesystem::path> failed;
    std::optional<std::string> message;
    {
        std::lock_guard guard(m_writeFailure->lock);
        message = m_writeFailure->message;
        failed = m_writeFailure->failedFiles;
    }
    if (!message) {
        return std::nullopt;
    }
    // The files that end early: what failed to be written, as far as it is there. The journals are not
    // named (their file at the stop holds everything, or they stand in for it), nor "metadata.json"
    // (written whole or not at all).
    std::vector<std::string> cutShort;
    for (const auto& file : failed) {
        const std::string name = file.filename().string();
        std::error_code ec;
        if (name != kCursorJournalFileName && name != kInputJournalFileName && name != "metadata.json" &&
            std::filesystem::is_regular_file(file, ec)) {
            cutShort.push_back("\"" + name + "\"");
        }
    }
    if (cutShort.empty()) {
        return message;
    }
    std::string names = cutShort.front();
    for (size_t i = 1; i < cutShort.size(); ++i) {
        names += (i + 1 == cutShort.size() ? " and " : ", ") + cutShort[i];
    }
    return *message + " " + names + (cutShort.size() == 1 ? " was" : " were") +
           " cut short: " + (cutShort.size() == 1 ? "it ends" : "each ends") +
           " with the last part that could be saved whole.";
}

RecordingSession::~RecordingSession() {
    releaseRecorders();
}

std::vector<std::shared_ptr<Recorder>> RecordingSession::activeRecorders() const {
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (const std::shared_ptr<Recorder>& r :
         {std::shared_ptr<Recorder>(displayRecorder), systemAudioRecorder,
          std::shared_ptr<Recorder>(microphoneRecorder), webcamRecorder, cursorRecorder, inputRecorder}) {
        if (r) {
            recorders.push_back(r);
        }
    }
    return recorders;
}

void RecordingSession::prepareRecorders() {
    if (!sessionDirectory) {
        throw CaptureError::invalidURL();
    }
    const auto folder = *sessionDirectory;
    const auto sharedClock = clock;
    releaseStopFileRoom();
    // Best effort: a file system without unnamed files or preallocation records without the room.
    m_stopFileRoom = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_stopFileRoom >= 0 && ::posix_fallocate(m_stopFileRoom, 0, kStopFileRoomBytes) != 0) {
        releaseStopFileRoom();
    }
    for (const auto& recorder : activeRecorders()) {
        recorder->setWriteFailureHandler([state = m_writeFailure, notify = onWriteFailure](
                                             const std::filesystem::path& file, const std::string& reason) {
            state->record(file, reason, notify);
        });
    }
    if (auto error = runConcurrently(activeRecorders(),
                                     [&](Recorder& recorder) { recorder.prepare(folder, sharedClock); })) {
        std::rethrow_exception(error);
    }
}

void RecordingSession::startRecorders() {
    const auto recorders = activeRecorders();
    for (size_t i = 0; i < recorders.size(); ++i) {
        try {
            recorders[i]->start();
        } catch (...) {
            const auto error = std::current_exception();
            std::vector<std::shared_ptr<Recorder>> begun(recorders.begin(), recorders.begin() + i + 1);
            runConcurrently(begun, [](Recorder& recorder) { recorder.stop(); });
            releaseRecorders();
            std::rethrow_exception(error);
        }
    }
}

void RecordingSession::stop() noexcept {
    // One stop moment for every file, taken before any recorder stops (each gets to run at its own time).
    clock->stop();
    // Each stop runs on a thread that owns its recorder, so a recorder that never returns keeps only
    // itself alive once the wait below gives up on it.
    struct Progress {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<bool> done;
    };
    const std::pair<std::shared_ptr<Recorder>, const char*> slots[] = {
        {displayRecorder, "display.mov"}, {systemAudioRecorder, "system-audio.m4a"},
        {microphoneRecorder, "mic.m4a"},  {webcamRecorder, "webcam.mp4"},
        {cursorRecorder, "cursor.json"},  {inputRecorder, "input.json"},
    };
    constexpr size_t kFirstPointerSlot = 4;
    auto progress = std::make_shared<Progress>();
    {
        // Marked before any stop thread runs: the flags share memory, so every write holds the lock.
        std::lock_guard guard(progress->lock);
        progress->done.assign(std::size(slots), true);
        for (size_t i = 0; i < std::size(slots); ++i) {
            progress->done[i] = !slots[i].first;
        }
    }
    // Stops the recorders of slots [from, to) together and waits for them, at most `stopTimeLimit`.
    const auto stopTogether = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (!slots[i].first) {
                continue;
            }
            try {
                std::thread([progress, i, recorder = slots[i].first] {
                    recorder->stop();
                    std::lock_guard guard(progress->lock);
                    progress->done[i] = true;
                    progress->changed.notify_all();
                }).detach();
            } catch (const std::system_error&) {
                // No thread to be had: stop it here.
                slots[i].first->stop();
                std::lock_guard guard(progress->lock);
                progress->done[i] = true;
            }
        }
        std::unique_lock guard(progress->lock);
        progress->changed.wait_for(guard, stopTimeLimit, [&] {
            return std::all_of(progress->done.begin() + from, progress->done.begin() + to,
                               [](bool d) { return d; });
        });
    };
    if (writeFailureMessage()) {
        // A disk that filled up: the media files first, each cut back to its last whole fragment, then
        // the held room is given back, for the pointer files written after them.
        stopTogether(0, kFirstPointerSlot);
        releaseStopFileRoom();
        stopTogether(kFirstPointerSlot, std::size(slots));
    } else {
        releaseStopFileRoom();
        stopTogether(0, std::size(slots));
    }
    m_unfinishedFiles.clear();
    {
        std::lock_guard guard(progress->lock);
        for (size_t i = 0; i < std::size(slots); ++i) {
            if (!progress->done[i]) {
                m_unfinishedFiles.push_back(slots[i].second);
            }
        }
    }
    writeMetadata();
    releaseRecorders();
}

std::vector<std::string> RecordingSession::unfinishedFiles() const {
    return m_unfinishedFiles;
}

std::optional<std::string> RecordingSession::unfinishedFilesMessage() const {
    if (m_unfinishedFiles.empty()) {
        return std::nullopt;
    }
    std::string names;
    for (const auto& file : m_unfinishedFiles) {
        names += (names.empty() ? "\"" : ", \"") + file + "\"";
    }
    return "Quorvane stopped the recording, but " + names + " couldn't be finished.";
}

void RecordingSession::releaseStopFileRoom() noexcept {
    if (m_stopFileRoom >= 0) {
        ::close(m_stopFileRoom);
        m_stopFileRoom = -1;
    }
}

void RecordingSession::releaseRecorders() {
    releaseStopFileRoom();
    displayRecorder.reset();
    systemAudioRecorder.reset();
    microphoneRecorder.reset();
    webcamRecorder.reset();
    cursorRecorder.reset();
    inputRecorder.reset();
}

std::function<void(const AudioSampleBuffer&)> RecordingSession::microphoneSampleForwarder() const {
    std::weak_ptr<AudioSampleRecorder> weak = microphoneRecorder;
    return [weak](const AudioSampleBuffer& samples) {
        if (auto recorder = weak.lock()) {
            recorder->append(samples);
        }
    };
}

double roundedToMilliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

std::string iso8601Now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<Json> RecordingSession::metadata(const std::string& createdAt) {
    if (!sessionDirectory || !storedConfig || !storedQuality || !storedFrameRate) {
        return std::nullopt;
    }
    Json pauses = Json::array();
    for (const auto& event : clock->pauseEvents()) {
        pauses.push_back({{"pausedAt", roundedToMilliseconds(event.pausedAt)},
                          {"resumedAt", roundedToMilliseconds(event.resumedAt)}});
    }
    Json dict = {
        {"version", 1},
        {"createdAt", createdAt},
        {"width", storedConfig->width},
        {"height", storedConfig->height},
        {"fps", *storedFrameRate == FrameRate::fps60 ? 60 : 30},
        {"quality", std::string(rawValue(*storedQuality))},
        {"systemAudio", storedSystemAudioEnabled},
        {"micDevice", storedMicDeviceName ? Json(*storedMicDeviceName) : Json(nullptr)},
        {"webcam", storedWebcamEnabled},
    };
    // A value that cannot be encoded (a non-finite number) leaves its key out.
    try {
        dict["cursorEdit"] =
            Json::parse(json::dump(storedCursorEditConfiguration.toJson(), json::Style::compact));
    } catch (...) {
    }
    try {
        dict["captureGeometryEvents"] =
            Json::parse(json::dump(toJson(storedCaptureGeometryEvents), json::Style::compact));
    } catch (...) {
    }
    if (storedWebcamOverlay) {
        dict["webcamOverlay"] = {{"x", storedWebcamOverlay->x},
                                 {"y", storedWebcamOverlay->y},
                                 {"width", storedWebcamOverlay->width},
                                 {"height", storedWebcamOverlay->height},
                                 {"mirrored", storedWebcamOverlay->mirrored},
                                 {"roundness", storedWebcamOverlay->roundness}};
    }
    if (!pauses.empty()) {
        dict["pauses"] = pauses;
        dict["totalPauseDuration"] = roundedToMilliseconds(clock->totalPauseDuration().seconds());
    }
    return dict;
}

void RecordingSession::writeMetadata() noexcept {
    try {
        if (auto dict = metadata(iso8601Now())) {
            JsonFileWriter::write(*sessionDirectory / "metadata.json", *dict, json::Style::pretty);
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // The earlier "metadata.json" (written at the start) stays whole.
        recordWriteFailure(*sessionDirectory / "metadata.json", error.code().message());
    } catch (...) {
        // A failing write leaves the recording's media files; the session still stops.
    }
}

} // namespace qv
