#include "capture/RecordingSession.h"

#include "capture/DisplayRecorder.h"
#include "model/CaptureError.h"
#include "model/JsonFileWriter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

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

    void record(const std::filesystem::path& file, const std::string& reason,
                const std::function<void(const std::string&)>& notify) {
        const std::string text = recordingWriteFailureMessage(file, reason);
        {
            std::lock_guard guard(lock);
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
    std::lock_guard guard(m_writeFailure->lock);
    return m_writeFailure->message;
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
    clock->resumeNow();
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
    auto progress = std::make_shared<Progress>();
    {
        // Marked before any stop thread runs: the flags share memory, so every write holds the lock.
        std::lock_guard guard(progress->lock);
        progress->done.assign(std::size(slots), true);
        for (size_t i = 0; i < std::size(slots); ++i) {
            progress->done[i] = !slots[i].first;
        }
    }
    for (size_t i = 0; i < std::size(slots); ++i) {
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
    m_unfinishedFiles.clear();
    {
        std::unique_lock guard(progress->lock);
        progress->changed.wait_for(guard, stopTimeLimit, [&] {
            return std::all_of(progress->done.begin(), progress->done.end(), [](bool d) { return d; });
        });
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

void RecordingSession::releaseRecorders() {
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
