#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "export/SessionAssetWriterExporter.h"
#include "export/ThumbnailGenerator.h"
#include "model/JsonFileWriter.h"
#include "tests/support/ErrorText.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace qv {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Threads of this process.
size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Every progress report, and whether each came through the poster.
struct ProgressLog {
    std::mutex lock;
    std::vector<double> values;
    bool allPosted = true;
    bool posting = false;

    MainThreadPoster poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard guard(lock);
                posting = true;
            }
            task();
            std::lock_guard guard(lock);
            posting = false;
        };
    }
    ExportProgress callback() {
        return [this](double fraction) {
            std::lock_guard guard(lock);
            allPosted = allPosted && posting;
            values.push_back(fraction);
        };
    }
};

double number(const Json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

const Json* streamOf(const Json& probe, const char* type) {
    for (const Json& stream : probe["streams"]) {
        if (stream.value("codec_type", "") == type) {
            return &stream;
        }
    }
    return nullptr;
}

// (R, G, B) at the centre of every frame of a file.
std::vector<std::array<int, 3>> centreColours(const fs::path& file, int width, int height) {
    const auto raw = test::decodeRawVideo(file, "rgb24");
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::array<int, 3>> colours;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        const size_t p = at + (static_cast<size_t>(height / 2) * width + width / 2) * 3;
        colours.push_back({raw[p], raw[p + 1], raw[p + 2]});
    }
    return colours;
}

enum class Hue { red, green, blue, other };
Hue hueOf(const std::array<int, 3>& c) {
    if (c[0] > 180 && c[1] < 80 && c[2] < 80) {
        return Hue::red;
    }
    if (c[1] > 180 && c[0] < 80 && c[2] < 80) {
        return Hue::green;
    }
    if (c[2] > 180 && c[0] < 80 && c[1] < 80) {
        return Hue::blue;
    }
    return Hue::other;
}

// The first half second of the recording.
ClipTimelineEdit halfSecond() {
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 0.5, 1}};
    return edit;
}

// Every test runs with both renderers an export may draw with: the GL renderer (a GPU's) and the CPU
// renderer (a machine without a GPU's); this machine's software rasteriser runs either.
class WriterExporter : public ::testing::TestWithParam<ExportRenderer> {
protected:
    static void SetUpTestSuite() {
        original = new test::TemporaryFolder("writer-original");
        test::makeSession(original->path() / "session");
    }
    static void TearDownTestSuite() { delete original; }
    static inline test::TemporaryFolder* original = nullptr;

    void SetUp() override {
        folder = std::make_unique<test::TemporaryFolder>("writer");
        session = folder->path() / "session";
        fs::copy(original->path() / "session", session);
    }

    BuiltSessionAsset build(const SessionBuildConfiguration& configuration = {},
                            const std::optional<ClipTimelineEdit>& edit = std::nullopt) const {
        return SessionAssetComposer(session).buildAsset(edit, configuration);
    }

    // An exporter drawing with the renderer under test.
    std::unique_ptr<SessionAssetWriterExporter> exporter(BuiltSessionAsset asset, const fs::path& out,
                                                         ExportProgress progress = {},
                                                         ThumbnailGenerator* thumbnails = nullptr,
                                                         MainThreadPoster poster = {}) const {
        auto made = std::make_unique<SessionAssetWriterExporter>(std::move(asset), out, std::move(progress),
                                                                 thumbnails, std::move(poster));
        made->setRenderer(GetParam());
        return made;
    }

    std::unique_ptr<test::TemporaryFolder> folder;
    fs::path session;
};

} // namespace

TEST_P(WriterExporter, WritesHighProfileH264AndAacWithProgress) {
    SessionBuildConfiguration configuration;
    configuration.backgroundStyle = BackgroundStyle::gradientHarborDusk;
    configuration.backgroundPadding = 0.08;
    configuration.webcamOverlayEnabled = true;
    const fs::path out = folder->path() / "out.mp4";
    ProgressLog progress;
    ThumbnailGenerator thumbnails(std::nullopt, 3.0);
    const auto exporting =
        exporter(build(configuration), out, progress.callback(), &thumbnails, progress.poster());
    EXPECT_EQ(exporting->run(), out);

    const Json probe = test::probeMedia(out);
    const Json* video = streamOf(probe, "video");
    const Json* audio = streamOf(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump(1);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["profile"], "High");
    EXPECT_EQ((*video)["width"], 320);
    EXPECT_EQ((*video)["height"], 180);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*video)["color_space"], "bt709");
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
    EXPECT_NEAR(number((*video)["duration"]), 3.0, 0.001);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    EXPECT_NEAR(number((*audio)["duration"]), 3.0, 0.1);
    const auto keys = test::probePackets(out);
    ASSERT_EQ(keys.size(), 90u);
    for (const auto& packet : keys) {
        if (packet.key) {
            EXPECT_NEAR(std::fmod(packet.pts + 1e-6, 1.0), 0.0, 1e-3) << packet.pts; // one per second
        }
    }

    // Per appended frame through the poster, rising, and 1.0 once at the end.
    std::lock_guard guard(progress.lock);
    EXPECT_TRUE(progress.allPosted);
    ASSERT_EQ(progress.values.size(), 90u);
    for (size_t i = 0; i + 1 < progress.values.size(); ++i) {
        EXPECT_NEAR(progress.values[i], (i + 1) / 90.0, 1e-12);
    }
    EXPECT_EQ(progress.values.back(), 1.0);

    const auto stages = exporting->stageTimes();
    EXPECT_EQ(stages.frames, 90);
    EXPECT_EQ(stages.cpuRenderer, GetParam() == ExportRenderer::cpu);
    EXPECT_GT(stages.appendSeconds, 0);
    EXPECT_TRUE(thumbnails.finish(0.85).has_value());
}

TEST_P(WriterExporter, BothTracksEndWithTheComposition) {
    // 1.01 s is no whole number of 1/30 s frames, nor of 1024-sample AAC frames.
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 1.01, 1}};
    const BuiltSessionAsset asset = build({}, edit);
    const double composition = asset.composition.duration().seconds();
    ASSERT_NEAR(composition, 1.01, 1e-9);
    const fs::path out = folder->path() / "out.mp4";
    exporter(asset, out)->run();

    const Json probe = test::probeMedia(out);
    for (const char* type : {"video", "audio"}) {
        const Json* stream = streamOf(probe, type);
        ASSERT_TRUE(stream) << type;
        const double end = number((*stream)["start_time"]) + number((*stream)["duration"]);
        EXPECT_NEAR(end, composition, 0.002) << type;
    }
    EXPECT_NEAR(number(probe["format"]["duration"]), composition, 0.002);
}

TEST_P(WriterExporter, FramesShowTheEditedSource) {
    // Source seconds 0, 1, 2 are red, green, blue. Keep all three, the middle one at twice the speed.
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 1, 1}, {1, 1, 2}, {2, 1, 1}};
    const fs::path out = folder->path() / "edited.mov";
    exporter(build({}, edit), out)->run();

    const Json probe = test::probeMedia(out);
    EXPECT_NE(probe["format"].value("format_name", "").find("mov"), std::string::npos);
    const Json* video = streamOf(probe, "video");
    ASSERT_TRUE(video);
    EXPECT_NEAR(number((*video)["duration"]), 2.5, 0.001);
    EXPECT_NEAR(number((*streamOf(probe, "audio"))["duration"]), 2.5, 0.1);

    const auto colours = centreColours(out, 320, 180);
    ASSERT_EQ(colours.size(), 75u);
    for (size_t i = 0; i < colours.size(); ++i) {
        const Hue expected = i < 30 ? Hue::red : i < 45 ? Hue::green : Hue::blue;
        EXPECT_EQ(hueOf(colours[i]), expected) << "frame " << i;
    }
}

TEST_P(WriterExporter, AnOddSizeIsEncodedEven) {
    // The canvas sizes we build are even; a frame of odd size (a hand-made build, or a future canvas
    // rule) is drawn at its size and cut to the even size H.264 takes.
    BuiltSessionAsset built = build();
    const Size odd{321, 181};
    built.renderSize = odd;
    built.evaluator.staticState.renderSize = odd;
    built.evaluator.staticState.canvasRect = Rect(0, 0, odd.width, odd.height);
    built.evaluator.staticState.contentRect = Rect(0, 0, odd.width, odd.height);
    const fs::path out = folder->path() / "odd.mp4";
    exporter(built, out)->run();
    const Json probe = test::probeMedia(out);
    const Json* video = streamOf(probe, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["width"], 320);
    EXPECT_EQ((*video)["height"], 180);
    EXPECT_EQ(hueOf(centreColours(out, 320, 180).front()), Hue::red);
}

TEST_P(WriterExporter, ExtensionsChooseTheContainer) {
    const BuiltSessionAsset built = build({}, halfSecond());
    const fs::path upper = folder->path() / "CLIP.MP4";
    exporter(built, upper, {})->run();
    EXPECT_NE(test::probeMedia(upper)["format"].value("format_name", "").find("mp4"), std::string::npos);

    // An unsupported type fails after any old file at that place was removed.
    const fs::path m4v = folder->path() / "clip.m4v";
    test::writeTextFile(m4v, "old");
    EXPECT_EQ(test::errorText([&] { exporter(built, m4v, {})->run(); }),
              "This recording format can't be exported with the current settings.");
    EXPECT_FALSE(fs::exists(m4v));
}

TEST_P(WriterExporter, AnExistingOutputIsReplaced) {
    const fs::path out = folder->path() / "again.mp4";
    test::writeTextFile(out, "an earlier, broken export");
    exporter(build({}, halfSecond()), out)->run();
    EXPECT_EQ(test::probePackets(out).size(), 15u);
}

TEST_P(WriterExporter, WithoutAudioTheFileHasVideoOnly) {
    const fs::path silent = folder->path() / "silent";
    test::makeSession(silent, "--no-audio --no-webcam --seconds 1");
    const fs::path out = folder->path() / "silent.mp4";
    exporter(SessionAssetComposer(silent).buildAsset(std::nullopt, {}), out)->run();
    const Json probe = test::probeMedia(out);
    EXPECT_TRUE(streamOf(probe, "video"));
    EXPECT_FALSE(streamOf(probe, "audio"));
}

TEST_P(WriterExporter, AnUnwritableFolderFailsAtOnceAndLeavesNothing) {
    const BuiltSessionAsset built = build();
    exporter(built, folder->path() / "warm-up.mp4", {})->run(); // the GPU's own threads
    const size_t threads = threadCount();

    // Nobody, not even root, creates files in /proc.
    const fs::path out = "/proc/qv-export-" + std::to_string(::getpid()) + ".mp4";
    const auto started = Clock::now();
    const std::string text = test::errorText([&] { exporter(built, out)->run(); });
    EXPECT_FALSE(text.empty());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(threadCount(), threads);

    // A folder that does not exist.
    EXPECT_FALSE(
        test::errorText([&] { exporter(built, folder->path() / "no/such.mp4", {})->run(); }).empty());
    EXPECT_EQ(threadCount(), threads);
}

TEST_P(WriterExporter, AWriteFailureMidwayStopsEverythingAndDeletesThePartialFile) {
    SessionBuildConfiguration configuration;
    configuration.backgroundStyle = BackgroundStyle::gradientEmber;
    configuration.backgroundPadding = 0.1;
    const BuiltSessionAsset built = build(configuration);
    exporter(built, folder->path() / "warm-up.mp4", {})->run();
    const size_t threads = threadCount();

    // The disk "fills up" after 64 KiB: writes beyond the file size limit fail (EFBIG) instead of
    // raising SIGXFSZ.
    const fs::path out = folder->path() / "partial.mp4";
    ProgressLog progress;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto started = Clock::now();
    const std::string text =
        test::errorText([&] { exporter(built, out, progress.callback(), nullptr, {})->run(); });
    const auto elapsed = Clock::now() - started;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(text.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(out));
    for (const auto& entry : fs::directory_iterator(folder->path())) {
        EXPECT_EQ(entry.path().filename().string().find(".finishing"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(threadCount(), threads);
    std::lock_guard guard(progress.lock);
    EXPECT_TRUE(progress.values.empty() || progress.values.back() < 1.0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WriterExporter,
                         ::testing::Values(ExportRenderer::gl, ExportRenderer::cpu),
                         [](const ::testing::TestParamInfo<ExportRenderer>& param) {
                             return param.param == ExportRenderer::gl ? "Gl" : "Cpu";
                         });

} // namespace qv
