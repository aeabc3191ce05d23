#include "capture/RecordingClock.h"
#include "capture/RecordingSession.h"
#include "capture/WebcamRecorder.h"
#include "v4l2/CameraSession.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace qv {

using namespace std::chrono_literals;

namespace {

// A still, left-right asymmetric picture with fine detail (colour bars under a grid of thin lines): the
// mirror shows, and so does any blur.
const std::string kStillPicture = "smptehdbars=size=1280x720:rate=30,drawgrid=w=20:h=20:t=2:c=white";

// A segmenter that marks the left half of every frame as the person.
class LeftHalfSegmenter : public PersonSegmenter {
public:
    std::string description() const override { return "left half"; }
    std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime) override {
        PersonMask m(frame.width() / 8, frame.height() / 8);
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width / 2; ++x) {
                m.row(y)[x] = 255;
            }
        }
        return m;
    }
};

// Records `seconds` of the camera through a recording session with only a webcam recorder, the way the
// application does: the camera runs before, during and after the recording.
std::filesystem::path record(const test::TemporaryFolder& folder, const std::string& camera,
                             std::function<std::unique_ptr<PersonSegmenter>()> makeSegmenter,
                             const std::function<bool(const WebcamRecorder&)>& enough) {
    auto session = CameraSession::open(camera);
    session->startRunning();
    std::this_thread::sleep_for(200ms); // the camera warms up before the recording starts
    RecordingSession recording;
    recording.sessionDirectory = folder.path();
    auto webcam = std::make_shared<WebcamRecorder>();
    webcam->captureSession = session;
    webcam->makeSegmenter = std::move(makeSegmenter);
    recording.webcamRecorder = webcam;
    recording.prepareRecorders();
    recording.clock->start();
    recording.startRecorders();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!enough(*webcam) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    recording.stop();
    EXPECT_TRUE(session->isRunning()); // the lent camera is the owner's to stop
    session->stopRunning();
    return folder.path() / "webcam.mp4";
}

// One RGB picture of the lavfi graph, optionally flipped.
std::vector<uint8_t> reference(const test::TemporaryFolder& folder, const std::string& graph, bool flipped) {
    const auto file = folder.path() / (flipped ? "reference-flipped.png" : "reference.png");
    test::runFfmpeg("-f lavfi -i " + test::shellQuote(graph + ",format=bgra" + (flipped ? ",hflip" : "")) +
                    " -frames:v 1 " + test::shellQuote(file.string()));
    return test::decodeRawVideo(file, "rgb24");
}

// PSNR of two RGB pictures of `width` over the columns [x0, x1).
double psnr(const uint8_t* a, const uint8_t* b, int width, int height, int x0, int x1) {
    double sum = 0;
    long count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                const double d = static_cast<double>(a[i]) - b[i];
                sum += d * d;
                ++count;
            }
        }
    }
    const double mse = sum / count;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(WebcamRecorder, WritesH264AtTheCamerasSizeAndTheBitRate) {
    test::TemporaryFolder folder("qv-webcam");
    // The synthetic 1280×720 camera gives the size; its frames are handed in at exact 30 fps times, so the
    // encoder's rate control sees the same stream however busy the machine is.
    auto camera = CameraSession::open("synthetic:testsrc2=size=1280x720:rate=30");
    auto clock = std::make_shared<RecordingClock>();
    clock->start();
    WebcamRecorder recorder;
    recorder.captureSession = camera;
    recorder.makeSegmenter = [] { return nullptr; }; // keep the noise: no blur
    recorder.prepare(folder.path(), clock);
    PixelBufferPool pool(1280, 720);
    const MediaTime origin = clock->startTime() + MediaTime::fromSeconds(0.5, 1'000'000'000);
    uint32_t seed = 12345;
    for (int i = 0; i < 120; ++i) {
        CameraFrame frame{pool.acquire(), origin + MediaTime(i, 30)};
        // A moving gradient under moderate noise: busy enough to fill 2 Mbit/s, not so random that the
        // rate control cannot reach it.
        for (int y = 0; y < 720; ++y) {
            uint8_t* row = frame.pixels->row(y);
            for (int x = 0; x < 1280; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 27) - 16;
                row[4 * x + 0] = static_cast<uint8_t>(std::clamp(((x + 4 * i) & 255) + noise, 0, 255));
                row[4 * x + 1] = static_cast<uint8_t>(std::clamp(((y + 2 * i) & 255) + noise, 0, 255));
                row[4 * x + 2] = static_cast<uint8_t>(std::clamp(((x + y) & 255) + noise, 0, 255));
                row[4 * x + 3] = 255;
            }
        }
        recorder.videoQueue().sync([&] { recorder.cameraSessionDidOutput(frame); });
    }
    recorder.stop();

    const auto file = folder.path() / "webcam.mp4";
    const auto info = test::probeMedia(file);
    ASSERT_TRUE(info.contains("streams"));
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    EXPECT_NE(info["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    EXPECT_NEAR(test::probedNumber(v, "bit_rate"), 2'000'000, 2'000'000 * 0.35);
    EXPECT_NEAR(test::probedNumber(v, "start_time"), 0.0, 1e-3);
    EXPECT_NEAR(test::probedNumber(info["format"], "duration"), 4.0, 0.1);
    const auto packets = test::probePackets(file);
    ASSERT_EQ(packets.size(), 120u);
    int sinceKey = 0;
    for (const auto& p : packets) {
        sinceKey = p.key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, WebcamRecorder::kMaxKeyFrameInterval);
    }
}

TEST(WebcamRecorder, PictureIsMirroredAndTheBlurComesBeforeTheMirror) {
    test::TemporaryFolder folder("qv-webcam");
    const std::vector<uint8_t> flipped = reference(folder, kStillPicture, true);
    const std::vector<uint8_t> straight = reference(folder, kStillPicture, false);
    ASSERT_EQ(flipped.size(), 1280u * 720u * 3u);
    const size_t frameBytes = flipped.size();
    // A middle picture of at least three is judged: the recording runs until five are encoded, however
    // slowly the machine (or ThreadSanitizer) lets the camera and the encoder run.
    const auto fivePictures = [](const WebcamRecorder& webcam) {
        const auto statistics = webcam.encoderStatistics();
        return statistics &&
               std::accumulate(statistics->frames.begin(), statistics->frames.end(), uint64_t{0}) >= 5;
    };

    // Segmentation failing (no segmenter): sharp and mirrored.
    {
        test::TemporaryFolder run("qv-webcam-sharp");
        const auto file = record(
            run, "synthetic:" + kStillPicture, [] { return nullptr; }, fivePictures);
        const std::vector<uint8_t> frames = test::decodeRawVideo(file, "rgb24");
        ASSERT_GE(frames.size(), 3 * frameBytes);
        const uint8_t* middle = frames.data() + (frames.size() / frameBytes / 2) * frameBytes;
        EXPECT_GT(psnr(middle, flipped.data(), 1280, 720, 0, 1280), 30);
        EXPECT_LT(psnr(middle, straight.data(), 1280, 720, 0, 1280), 20);
    }
    // The camera's left half is the person: blurred around it first, then mirrored, so the sharp person
    // is on the right of the written picture and the left is blurred.
    {
        test::TemporaryFolder run("qv-webcam-blur");
        const auto file = record(
            run, "synthetic:" + kStillPicture, [] { return std::make_unique<LeftHalfSegmenter>(); },
            fivePictures);
        const std::vector<uint8_t> frames = test::decodeRawVideo(file, "rgb24");
        ASSERT_GE(frames.size(), 3 * frameBytes);
        const uint8_t* middle = frames.data() + (frames.size() / frameBytes / 2) * frameBytes;
        EXPECT_GT(psnr(middle, flipped.data(), 1280, 720, 700, 1280), 30);
        EXPECT_LT(psnr(middle, flipped.data(), 1280, 720, 0, 580), 25);
    }
}

// A recorder fed red 64x48 frames by hand (its camera session is never started), on a clock the test
// sets: `now` is the host time the clock reads.
struct HandFedWebcamRecorder {
    test::TemporaryFolder folder{"qv-webcam"};
    MediaTime now = MediaTime::fromSeconds(100, 1000);
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>([this] { return now; });
    WebcamRecorder recorder;
    PixelBufferPool pool{64, 48};

    HandFedWebcamRecorder() {
        recorder.captureSession = CameraSession::open("synthetic:color=c=blue:size=64x48:rate=10");
        recorder.makeSegmenter = [] { return nullptr; };
        recorder.prepare(folder.path(), clock);
    }
    // Hands the recorder a frame captured at host time `captured` (seconds).
    void deliver(double captured) {
        CameraFrame frame{pool.acquire(), MediaTime::fromSeconds(captured, 1000)};
        frame.pixels->fill(255, 0, 0, 255);
        recorder.videoQueue().sync([&] { recorder.cameraSessionDidOutput(frame); });
    }
};

TEST(WebcamRecorder, DropsEarlyPausedAndOutOfOrderFramesAndShiftsByThePauses) {
    HandFedWebcamRecorder fed;
    auto& [folder, now, clock, recorder, pool] = fed;

    const auto deliver = [&fed](double captured) { fed.deliver(captured); };
    deliver(99.9); // the clock has not started: dropped
    deliver(100.0);
    now = MediaTime::fromSeconds(100.5, 1000);
    clock->start();
    deliver(100.4); // captured before the start: dropped
    deliver(101.0); // the file's first frame
    deliver(101.1);
    deliver(101.2);
    deliver(101.2);  // the same time again: dropped
    deliver(101.15); // earlier: dropped
    now = MediaTime::fromSeconds(101.3, 1000);
    clock->pause();
    deliver(101.5); // paused: dropped
    now = MediaTime::fromSeconds(105.3, 1000);
    clock->resumeNow(); // a 4 s pause
    deliver(105.4);     // written 4 s before its capture time
    deliver(105.5);
    recorder.stop();

    const auto packets = test::probePackets(folder.path() / "webcam.mp4");
    const double expected[] = {0.0, 0.1, 0.2, 0.4, 0.5};
    ASSERT_EQ(packets.size(), std::size(expected));
    std::vector<double> times;
    for (const auto& p : packets) {
        times.push_back(p.pts);
    }
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expected[i], 0.002) << i;
    }
}

// The file ends at the clock's stop time, not at its last frame: a frame captured before the stop but
// handed on after it is written, one captured after it is not, and the last frame shows until the stop.
TEST(WebcamRecorder, EndsAtTheClocksStopTime) {
    HandFedWebcamRecorder fed;
    auto& [folder, now, clock, recorder, pool] = fed;
    clock->start();

    const auto deliver = [&fed](double captured) { fed.deliver(captured); };
    deliver(101.0);
    deliver(101.1);
    deliver(101.2);
    now = MediaTime::fromSeconds(101.45, 1000);
    clock->stop();
    deliver(101.3); // captured before the stop: written
    deliver(101.5); // after it: left out
    recorder.stop();

    const auto file = folder.path() / "webcam.mp4";
    EXPECT_EQ(test::probePackets(file).size(), 4U);
    EXPECT_NEAR(test::probedNumber(test::probeMedia(file)["format"], "duration"), 0.45, 0.002);
}

TEST(WebcamRecorder, AfterStopTheCameraRunsOnWithoutCallingTheRecorder) {
    test::TemporaryFolder folder("qv-webcam");
    auto camera = CameraSession::open("synthetic:testsrc2=size=320x240:rate=30");
    camera->startRunning();
    auto clock = std::make_shared<RecordingClock>();
    auto recorder = std::make_shared<WebcamRecorder>();
    recorder->captureSession = camera;
    recorder->prepare(folder.path(), clock);
    clock->start();
    recorder->start();
    std::this_thread::sleep_for(500ms);
    recorder->stop();
    const auto file = folder.path() / "webcam.mp4";
    const auto size = std::filesystem::file_size(file);
    const auto packets = test::probePackets(file);
    EXPECT_GE(packets.size(), 1u);
    const uint64_t frames = camera->frameCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(camera->isRunning());
    EXPECT_GT(camera->frameCount(), frames);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    recorder.reset(); // gone while the camera still delivers
    std::this_thread::sleep_for(200ms);
    camera->stopRunning();
    EXPECT_FALSE(camera->lastError().has_value());
}

} // namespace qv
