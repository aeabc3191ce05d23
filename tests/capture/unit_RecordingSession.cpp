#include "capture/DisplayRecorder.h"
#include "capture/RecordingSession.h"
#include "capture/RecordingStart.h"
#include "model/CaptureError.h"
#include "model/JsonFileWriter.h"
#include "platform/PlatformError.h"

#include "tests/support/ManualTime.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace qv {

namespace {

using namespace std::chrono_literals;
using test::TemporaryFolder;

// What the fake recorders did, in order, across threads.
struct Log {
    std::mutex lock;
    std::vector<std::string> entries;
    void add(const std::string& entry) {
        std::lock_guard guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return entries;
    }
    bool has(const std::string& entry) {
        const auto e = all();
        return std::find(e.begin(), e.end(), entry) != e.end();
    }
};

struct FakeRecorder : AudioSampleRecorder {
    FakeRecorder(std::string name_, Log& log_)
        : name(std::move(name_))
        , log(log_) {}
    std::string name;
    Log& log;
    std::chrono::milliseconds prepareDelay{0};
    std::optional<std::string> prepareError;
    std::optional<std::string> startError;
    std::atomic<int> appended{0};

    void prepare(const std::filesystem::path&, std::shared_ptr<RecordingClock>) override {
        std::this_thread::sleep_for(prepareDelay);
        if (prepareError) {
            log.add(name + ".prepare-failed");
            throw CaptureError::writerFailed(*prepareError);
        }
        log.add(name + ".prepare");
    }
    void start() override {
        if (startError) {
            throw PlatformError(*startError);
        }
        log.add(name + ".start");
    }
    void stop() noexcept override { log.add(name + ".stop"); }
    void append(const AudioSampleBuffer&) override { ++appended; }
    void failToWrite(const std::filesystem::path& file, const std::string& reason) {
        reportWriteFailure(file, reason);
    }
};

// A session with the options a recording stores, on a clock the test moves by hand.
void storeOptions(RecordingSession& session, FrameRate rate = FrameRate::fps30) {
    StreamConfiguration config;
    config.width = 1280;
    config.height = 720;
    session.storedConfig = config;
    session.storedQuality = QualityPreset::p1080;
    session.storedFrameRate = rate;
    CaptureGeometry geometry;
    geometry.cropRect = Rect(0, 0, 1280, 720);
    geometry.displayFrame = Rect(0, 0, 1280, 720);
    geometry.outputPixelSize = Size{1280, 720};
    session.storedCaptureGeometryEvents = {{0.0, geometry}};
}

} // namespace

TEST(RecordingSession, ActiveRecordersComeInTheFixedOrderAndStopTogether) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    session.inputRecorder = std::make_shared<FakeRecorder>("input", log);
    session.cursorRecorder = std::make_shared<FakeRecorder>("cursor", log);
    session.systemAudioRecorder = std::make_shared<FakeRecorder>("system", log);
    ASSERT_EQ(session.activeRecorders().size(), 3u);
    EXPECT_EQ(session.activeRecorders()[0], session.systemAudioRecorder);
    EXPECT_EQ(session.activeRecorders()[2], session.inputRecorder);

    session.prepareRecorders();
    storeOptions(session);
    session.clock->start();
    session.startRecorders();
    auto entries = log.all();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 3, entries.end()),
              (std::vector<std::string>{"system.start", "cursor.start", "input.start"}));
    session.stop();
    EXPECT_TRUE(log.has("system.stop") && log.has("cursor.stop") && log.has("input.stop"));
    EXPECT_TRUE(session.activeRecorders().empty()) << "stop releases the recorders";
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "metadata.json"));
}

// Every prepare runs to its end; the error that arrived first wins.
TEST(RecordingSession, PrepareFailsWithTheFirstErrorAfterAllHaveFinished) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    auto slowFailure = std::make_shared<FakeRecorder>("system", log);
    slowFailure->prepareDelay = 400ms;
    slowFailure->prepareError = "slow";
    auto fastFailure = std::make_shared<FakeRecorder>("webcam", log);
    fastFailure->prepareError = "fast";
    auto slowSuccess = std::make_shared<FakeRecorder>("cursor", log);
    slowSuccess->prepareDelay = 700ms;
    session.systemAudioRecorder = slowFailure;
    session.webcamRecorder = fastFailure;
    session.cursorRecorder = slowSuccess;
    try {
        session.prepareRecorders();
        FAIL() << "prepare succeeded";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.text(), "fast");
    }
    EXPECT_TRUE(log.has("cursor.prepare")) << "a failure must not cut the other prepares short";
    EXPECT_TRUE(log.has("system.prepare-failed"));

    RecordingSession noFolder;
    noFolder.cursorRecorder = std::make_shared<FakeRecorder>("cursor", log);
    EXPECT_THROW(noFolder.prepareRecorders(), CaptureError);
}

// A failed start stops what already started (and the one that failed), starts nothing after it and
// releases every recorder.
TEST(RecordingSession, AFailedStartStopsTheStartedRecordersAndReleasesAll) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    session.systemAudioRecorder = std::make_shared<FakeRecorder>("system", log);
    auto failing = std::make_shared<FakeRecorder>("webcam", log);
    failing->startError = "camera gone";
    session.webcamRecorder = failing;
    session.inputRecorder = std::make_shared<FakeRecorder>("input", log);
    session.prepareRecorders();
    session.clock->start();
    EXPECT_THROW(session.startRecorders(), PlatformError);
    EXPECT_TRUE(log.has("system.stop"));
    EXPECT_TRUE(log.has("webcam.stop"));
    EXPECT_FALSE(log.has("input.start"));
    EXPECT_FALSE(log.has("input.stop"));
    EXPECT_TRUE(session.activeRecorders().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "metadata.json"));
}

TEST(RecordingSession, StoppingWhilePausedClosesThePauseInTheMetadata) {
    TemporaryFolder folder;
    test::ManualTime time{1000};
    RecordingSession session;
    session.clock = std::make_shared<RecordingClock>(time.source());
    session.sessionDirectory = folder.path();
    storeOptions(session, FrameRate::fps60);
    session.clock->start();
    time.seconds = 1001.23456;
    session.clock->pause();
    time.seconds = 1003.2;
    session.stop();
    const Json metadata = readJsonFile(folder.path() / "metadata.json");
    ASSERT_TRUE(metadata.contains("pauses"));
    EXPECT_EQ(metadata["pauses"], Json::parse(R"([{"pausedAt": 1.235, "resumedAt": 3.2}])"));
    EXPECT_DOUBLE_EQ(metadata["totalPauseDuration"].get<double>(), 1.965);
    EXPECT_EQ(metadata["fps"], 60);
}

TEST(RecordingSession, MetadataKeysTable) {
    struct Case {
        const char* name;
        FrameRate rate;
        std::optional<std::string> mic;
        bool webcam;
        bool systemAudio;
    };
    const Case cases[] = {
        {"plain 30 fps", FrameRate::fps30, std::nullopt, false, false},
        {"60 fps with everything", FrameRate::fps60, "Built-in Microphone", true, true},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        RecordingSession session;
        session.sessionDirectory = folder.path();
        storeOptions(session, c.rate);
        session.storedMicDeviceName = c.mic;
        session.storedWebcamEnabled = c.webcam;
        session.storedSystemAudioEnabled = c.systemAudio;
        if (c.webcam) {
            session.storedWebcamOverlay = defaultWebcamFrame(Rect(0, 0, 1280, 720));
        }
        session.clock->start();
        session.stop();
        const auto path = folder.path() / "metadata.json";
        const Json m = readJsonFile(path);
        EXPECT_EQ(m["version"], 1) << c.name;
        EXPECT_EQ(m["width"], 1280);
        EXPECT_EQ(m["height"], 720);
        EXPECT_EQ(m["fps"], c.rate == FrameRate::fps60 ? 60 : 30);
        EXPECT_EQ(m["quality"], "1080p");
        EXPECT_EQ(m["systemAudio"], c.systemAudio);
        EXPECT_EQ(m["micDevice"], c.mic ? Json(*c.mic) : Json(nullptr)) << c.name;
        EXPECT_EQ(m["webcam"], c.webcam);
        EXPECT_FALSE(m.contains("pauses")) << "no pauses, no pause keys";
        EXPECT_FALSE(m.contains("totalPauseDuration"));
        EXPECT_TRUE(m.contains("cursorEdit"));
        ASSERT_EQ(m["captureGeometryEvents"].size(), 1u);
        EXPECT_EQ(m["captureGeometryEvents"][0]["time"], 0.0);
        EXPECT_EQ(m["captureGeometryEvents"][0]["geometry"]["mode"], "Screen");
        const std::string created = m["createdAt"];
        EXPECT_EQ(created.size(), 20u);
        EXPECT_EQ(created.back(), 'Z');
        if (c.webcam) {
            ASSERT_TRUE(m.contains("webcamOverlay"));
            std::set<std::string> keys;
            for (const auto& [key, value] : m["webcamOverlay"].items()) {
                keys.insert(key);
            }
            EXPECT_EQ(keys, (std::set<std::string>{"height", "mirrored", "roundness", "width", "x", "y"}));
        } else {
            EXPECT_FALSE(m.contains("webcamOverlay"));
        }
        // Keys come out sorted, nested ones too.
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_LT(text.find("\"captureGeometryEvents\""), text.find("\"createdAt\""));
        EXPECT_LT(text.find("\"cropRect\""), text.find("\"displayFrame\""));
        EXPECT_LT(text.find("\"width\""), text.rfind("\"version\"") == std::string::npos ? 0 : text.size());
    }
}

TEST(RecordingSession, MissingOptionsWriteNoMetadata) {
    TemporaryFolder folder;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    storeOptions(session);
    session.storedQuality.reset();
    session.stop();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "metadata.json"));
}

TEST(RecordingSession, MicrophoneForwarderHoldsTheRecorderWeakly) {
    Log log;
    RecordingSession session;
    auto mic = std::make_shared<FakeRecorder>("mic", log);
    session.microphoneRecorder = mic;
    const auto forward = session.microphoneSampleForwarder();
    forward(AudioSampleBuffer{});
    EXPECT_EQ(mic->appended, 1);
    std::weak_ptr<FakeRecorder> weak = mic;
    mic.reset();
    session.releaseRecorders();
    EXPECT_TRUE(weak.expired()) << "the forwarder must not keep the recorder alive";
    forward(AudioSampleBuffer{}); // dropped, no crash
}

TEST(RecordingStart, SessionFoldersAreExclusiveAndPrivate) {
    TemporaryFolder root;
    const auto sessions = root.path() / "Quorvane" / "Sessions";
    std::vector<std::filesystem::path> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(makeRecordingSessionDirectory(sessions));
    }
    std::set<std::string> names;
    for (const auto& folder : made) {
        names.insert(folder.filename().string());
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        const std::string name = folder.filename().string();
        EXPECT_EQ(name.rfind("quorvane-", 0), 0u);
        EXPECT_GE(name.size(), std::string("quorvane-2024-01-02-030405").size());
    }
    EXPECT_EQ(names.size(), 3u);
    // Two in the same second: the second gets "-2".
    if (made[0].filename().string().substr(0, 26) == made[1].filename().string().substr(0, 26)) {
        EXPECT_EQ(made[1].filename().string(), made[0].filename().string() + "-2");
    }
    std::ofstream(root.path() / "file") << "x";
    EXPECT_THROW(makeRecordingSessionDirectory(root.path() / "file" / "Sessions"), PlatformError);
}

TEST(RecordingStart, FailureMessages) {
    auto message = [](auto error) { return startFailureMessage(std::make_exception_ptr(error)); };
    EXPECT_EQ(message(CaptureError::writerFailed("disk full")),
              "Quorvane couldn't start the recording. disk full");
    EXPECT_EQ(message(CaptureError::writerFailed("")),
              "Quorvane couldn't start the recording. Unknown error");
    EXPECT_EQ(message(CaptureError::invalidURL()), "Quorvane couldn't create the recording output path.");
    EXPECT_EQ(message(PlatformError("The X display has no MIT-SHM extension.")),
              "Quorvane couldn't start recording. The X display has no MIT-SHM extension.");
}

TEST(RecordingStart, CaptureSetupSizesAreBoundedAndEven) {
    ShareableDisplay display{0, "screen", Rect(0, 0, 1920, 1080), true};
    struct Case {
        RecordingMode mode;
        std::optional<Rect> region;
        QualityPreset quality;
        int width, height;
        Rect crop;
    };
    const Case cases[] = {
        {RecordingMode::screen, std::nullopt, QualityPreset::auto_, 1920, 1080, Rect(0, 0, 1920, 1080)},
        {RecordingMode::screen, std::nullopt, QualityPreset::p720, 1280, 720, Rect(0, 0, 1920, 1080)},
        {RecordingMode::region, Rect(101, 51, 301, 201), QualityPreset::auto_, 300, 200,
         Rect(101, 51, 301, 201)},
        {RecordingMode::region, Rect(1800, 1000, 500, 500), QualityPreset::auto_, 120, 80,
         Rect(1800, 1000, 120, 80)},
    };
    for (const auto& c : cases) {
        RecordingTarget target;
        target.mode = c.mode;
        target.display = display;
        target.region = c.region;
        const auto setup = makeDisplayCaptureSetup(target, c.quality, FrameRate::fps60);
        EXPECT_EQ(setup.configuration.width, c.width);
        EXPECT_EQ(setup.configuration.height, c.height);
        EXPECT_EQ(setup.geometry.cropRect, c.crop);
        EXPECT_EQ(setup.geometry.displayFrame, display.frame);
        EXPECT_EQ(setup.geometry.outputPixelSize, (Size{double(c.width), double(c.height)}));
        EXPECT_EQ(setup.configuration.minimumFrameInterval, MediaTime(1, 60));
        EXPECT_FALSE(setup.configuration.showsCursor);
        EXPECT_EQ(setup.configuration.sourceRect.has_value(), c.mode == RecordingMode::region);
    }
    RecordingTarget outside;
    outside.mode = RecordingMode::region;
    outside.display = display;
    outside.region = Rect(5000, 0, 10, 10);
    EXPECT_THROW(makeDisplayCaptureSetup(outside, QualityPreset::auto_, FrameRate::fps30), PlatformError);
}

TEST(DisplayRecorder, WriterSettingsByQualityRateAndTransparency) {
    struct Case {
        QualityPreset quality;
        FrameRate rate;
        int64_t bitRate;
        int keyInterval;
    };
    const Case cases[] = {
        {QualityPreset::auto_, FrameRate::fps60, 12'000'000, 60},
        {QualityPreset::auto_, FrameRate::fps30, 8'000'000, 30},
        {QualityPreset::p720, FrameRate::fps60, 3'750'000, 60},
        {QualityPreset::p720, FrameRate::fps30, 2'500'000, 30},
        {QualityPreset::p1080, FrameRate::fps60, 7'500'000, 60},
        {QualityPreset::p1080, FrameRate::fps30, 5'000'000, 30},
        {QualityPreset::p2k, FrameRate::fps60, 13'500'000, 60},
        {QualityPreset::p2k, FrameRate::fps30, 9'000'000, 30},
        {QualityPreset::p4k, FrameRate::fps60, 24'000'000, 60},
        {QualityPreset::p4k, FrameRate::fps30, 16'000'000, 30},
    };
    for (const auto& c : cases) {
        const auto s = DisplayRecorder::videoSettings(false, c.quality, c.rate, 1920, 1080);
        EXPECT_EQ(s.codec, VideoCodec::H264);
        EXPECT_EQ(s.averageBitRate, c.bitRate);
        EXPECT_EQ(s.maxKeyFrameInterval, c.keyInterval);
        EXPECT_TRUE(s.expectsMediaDataInRealTime);
    }
    const auto prores = DisplayRecorder::videoSettings(true, QualityPreset::p4k, FrameRate::fps60, 801, 601);
    EXPECT_EQ(prores.codec, VideoCodec::ProRes4444);
    EXPECT_EQ(prores.averageBitRate, 0);
    EXPECT_EQ(prores.width, 801);
}

TEST(DisplayRecorder, PrepareFailures) {
    TemporaryFolder folder;
    auto clock = std::make_shared<RecordingClock>();
    {
        DisplayRecorder recorder;
        try {
            recorder.prepare(folder.path(), clock);
            FAIL();
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.text(), "DisplayRecorder: no stream config");
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "display.mov"));
        EXPECT_NO_THROW(recorder.start()) << "no stream: start does nothing";
        recorder.stop();
    }
    {
        DisplayRecorder recorder;
        StreamConfiguration config;
        config.width = 64;
        config.height = 64;
        recorder.streamConfig = config;
        try {
            recorder.prepare(folder.path(), clock);
            FAIL();
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.text(), "DisplayRecorder: no filter");
        }
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "display.mov")) << "the writer had started";
        EXPECT_NO_THROW(recorder.start());
        recorder.stop();
    }
    {
        // The writer refuses to start over the file left behind: writerFailed with its reason.
        DisplayRecorder recorder;
        StreamConfiguration config;
        config.width = 64;
        config.height = 64;
        recorder.streamConfig = config;
        try {
            recorder.prepare(folder.path(), clock);
            FAIL();
        } catch (const CaptureError& e) {
            EXPECT_NE(e.text().find("already exists"), std::string::npos) << e.text();
        }
    }
    {
        DisplayRecorder recorder;
        StreamConfiguration config;
        config.width = 64;
        config.height = 64;
        recorder.streamConfig = config;
        EXPECT_THROW(recorder.prepare(folder.path() / "missing", clock), PlatformError)
            << "the writer constructor's error passes on unchanged";
    }
}

// The first write failure of any recorder, or of "metadata.json", becomes the message; later ones are
// consequences and are not told again.
TEST(RecordingSession, TheFirstWriteFailureBecomesTheMessage) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    std::vector<std::string> told;
    session.onWriteFailure = [&](const std::string& message) { told.push_back(message); };
    auto display = std::make_shared<FakeRecorder>("display", log);
    auto cursor = std::make_shared<FakeRecorder>("cursor", log);
    session.systemAudioRecorder = display;
    session.cursorRecorder = cursor;
    session.prepareRecorders();
    EXPECT_EQ(session.writeFailureMessage(), std::nullopt);
    display->failToWrite(folder.path() / "display.mov", "No space left on device");
    cursor->failToWrite(folder.path() / "cursor.jsonl", "Input/output error");
    const std::string expected = "Quorvane stopped the recording because \"display.mov\" couldn't be "
                                 "written: No space left on device.";
    EXPECT_EQ(session.writeFailureMessage(), expected);
    EXPECT_EQ(told, std::vector<std::string>{expected});

    RecordingSession gone;
    gone.sessionDirectory = folder.path() / "removed";
    storeOptions(gone);
    gone.writeMetadata();
    EXPECT_EQ(gone.writeFailureMessage(),
              "Quorvane stopped the recording because \"metadata.json\" couldn't be written: No such file or "
              "directory.");
}

// After a write failure the media files are finished first (each cut back to its last whole fragment,
// which gives a full disk room back) and the pointer files after them; the message names the files that
// were cut short and are there, but not the journals.
TEST(RecordingSession, AfterAWriteFailureTheMediaStopFirstAndTheFilesCutShortAreNamed) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    auto systemAudio = std::make_shared<FakeRecorder>("system-audio", log);
    auto microphone = std::make_shared<FakeRecorder>("mic", log);
    auto webcam = std::make_shared<FakeRecorder>("webcam", log);
    auto cursor = std::make_shared<FakeRecorder>("cursor", log);
    auto input = std::make_shared<FakeRecorder>("input", log);
    session.systemAudioRecorder = systemAudio;
    session.microphoneRecorder = microphone;
    session.webcamRecorder = webcam;
    session.cursorRecorder = cursor;
    session.inputRecorder = input;
    session.prepareRecorders();
    storeOptions(session);
    session.clock->start();
    session.startRecorders();
    for (const char* name : {"webcam.mp4", "system-audio.m4a", "cursor.jsonl"}) {
        std::ofstream(folder.path() / name) << "x";
    }
    webcam->failToWrite(folder.path() / "webcam.mp4", "No space left on device");
    cursor->failToWrite(folder.path() / "cursor.jsonl", "No space left on device");
    microphone->failToWrite(folder.path() / "mic.m4a", "No space left on device"); // not there
    systemAudio->failToWrite(folder.path() / "system-audio.m4a", "No space left on device");
    session.stop();

    const auto entries = log.all();
    const auto position = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    for (const char* media : {"system-audio.stop", "mic.stop", "webcam.stop"}) {
        for (const char* pointer : {"cursor.stop", "input.stop"}) {
            EXPECT_LT(position(media), position(pointer)) << media << " before " << pointer;
        }
    }
    EXPECT_LT(position("input.stop"), static_cast<long>(entries.size()));
    EXPECT_EQ(session.writeFailureMessage(),
              "Quorvane stopped the recording because \"webcam.mp4\" couldn't be written: No space left on "
              "device. \"webcam.mp4\" and \"system-audio.m4a\" were cut short: each ends with the last part "
              "that could be saved whole.");

    RecordingSession one;
    one.sessionDirectory = folder.path();
    auto display = std::make_shared<FakeRecorder>("display", log);
    one.systemAudioRecorder = display;
    one.prepareRecorders();
    display->failToWrite(folder.path() / "system-audio.m4a", "File too large");
    EXPECT_EQ(one.writeFailureMessage(),
              "Quorvane stopped the recording because \"system-audio.m4a\" couldn't be written: File too "
              "large. \"system-audio.m4a\" was cut short: it ends with the last part that could be saved "
              "whole.");
}

// A disk filled to the last byte by something else (here a file beside the recording, so no media cut
// gives anything back) still takes the pointer files and the metadata at the stop.
TEST(RecordingSession, AFullDiskStillTakesTheFilesWrittenAtTheStop) {
    TemporaryFolder root;
    const test::SmallDisk small(root.path() / "small-disk", "2m");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
    }
    const auto& disk = small.path();

    // Writes its whole file (half the held room) at the stop, as the cursor recorder does.
    struct StopFileRecorder : FakeRecorder {
        using FakeRecorder::FakeRecorder;
        std::filesystem::path file;
        void prepare(const std::filesystem::path& folder, std::shared_ptr<RecordingClock>) override {
            file = folder / "cursor.json";
        }
        void stop() noexcept override {
            std::ofstream out(file, std::ios::binary);
            out << std::string(RecordingSession::kStopFileRoomBytes / 2, 'x');
            out.flush();
            log.add(out ? "cursor.written" : "cursor.failed");
        }
    };
    Log log;
    RecordingSession session;
    session.sessionDirectory = disk;
    auto webcam = std::make_shared<FakeRecorder>("webcam", log);
    auto cursor = std::make_shared<StopFileRecorder>("cursor", log);
    session.webcamRecorder = webcam;
    session.cursorRecorder = cursor;
    session.prepareRecorders();
    storeOptions(session);
    session.clock->start();
    session.startRecorders();
    session.writeMetadata();
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    webcam->failToWrite(disk / "webcam.mp4", "No space left on device");
    session.stop();

    EXPECT_TRUE(log.has("cursor.written"));
    EXPECT_EQ(std::filesystem::file_size(disk / "cursor.json"), RecordingSession::kStopFileRoomBytes / 2);
    EXPECT_NO_THROW(readJsonFile(disk / "metadata.json"));
    // The held room was an unnamed file: nothing of it is left in the folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"cursor.json", "filler", "metadata.json"}));
}

} // namespace qv

namespace qv {
namespace {

// A recorder whose stop does not return until the test lets it.
using test::TemporaryFolder;

struct HangingRecorder : Recorder {
    std::mutex lock;
    std::condition_variable released;
    bool mayReturn = false;
    std::atomic<bool> stopped{false};
    void prepare(const std::filesystem::path&, std::shared_ptr<RecordingClock>) override {}
    void start() override {}
    void stop() noexcept override {
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return mayReturn; });
        stopped = true;
    }
    void release() {
        std::lock_guard guard(lock);
        mayReturn = true;
        released.notify_all();
    }
};

} // namespace

TEST(RecordingSession, AHungRecorderDoesNotHoldTheStopAndItsFileIsNamed) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    auto hanging = std::make_shared<HangingRecorder>();
    session.systemAudioRecorder = hanging;
    session.cursorRecorder = std::make_shared<FakeRecorder>("cursor", log);
    session.prepareRecorders();
    storeOptions(session);
    session.clock->start();
    session.startRecorders();
    session.stopTimeLimit = std::chrono::milliseconds(300);

    const auto began = std::chrono::steady_clock::now();
    session.stop();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(log.has("cursor.stop"));
    EXPECT_EQ(session.unfinishedFiles(), std::vector<std::string>{"system-audio.m4a"});
    EXPECT_EQ(session.unfinishedFilesMessage().value_or(""),
              "Quorvane stopped the recording, but \"system-audio.m4a\" couldn't be finished.");
    // What the others wrote is kept, and the metadata too.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "metadata.json"));
    EXPECT_TRUE(session.activeRecorders().empty());

    // The hung recorder still finishes on its own thread once it can.
    hanging->release();
    for (int i = 0; i < 500 && !hanging->stopped.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(hanging->stopped.load());
}

TEST(RecordingSession, RecordersThatStopInTimeLeaveNoMessage) {
    TemporaryFolder folder;
    Log log;
    RecordingSession session;
    session.sessionDirectory = folder.path();
    session.cursorRecorder = std::make_shared<FakeRecorder>("cursor", log);
    session.prepareRecorders();
    session.clock->start();
    session.startRecorders();
    session.stop();
    EXPECT_TRUE(session.unfinishedFiles().empty());
    EXPECT_FALSE(session.unfinishedFilesMessage().has_value());
}

} // namespace qv
