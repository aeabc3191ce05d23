#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "platform/SerialQueue.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace qv {

namespace {

// Stands in for the GUI thread: a serial queue that records every progress report with the thread it
// ran on.
struct ProgressRecorder {
    SerialQueue main{"com.pelmora.quorvane.test-main"};
    std::mutex lock;
    std::vector<double> reports;
    bool offMainThread = false;

    MainThreadPoster poster() {
        return [this](std::function<void()> task) { main.async(std::move(task)); };
    }
    ExportProgress progress() {
        return [this](double fraction) {
            std::lock_guard guard(lock);
            reports.push_back(fraction);
            offMainThread = offMainThread || !main.isCurrent();
        };
    }
    std::vector<double> drained() {
        main.drain();
        std::lock_guard guard(lock);
        return reports;
    }
};

void expectWellFormedReports(const std::vector<double>& reports) {
    ASSERT_GE(reports.size(), 2u); // the immediate one and the final 1.0
    EXPECT_EQ(reports.back(), 1.0);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_GE(reports[i], 0.0);
        EXPECT_LE(reports[i], 1.0);
        if (i > 0) {
            EXPECT_GE(reports[i], reports[i - 1]);
        }
        if (i + 1 < reports.size()) {
            EXPECT_LT(reports[i], 1.0 + 1e-9) << "a report after the final one";
        }
    }
}

std::string exportError(const SessionAssetComposer& composer, const MediaAsset& asset,
                        const std::filesystem::path& out) {
    try {
        composer.exportAsset(asset, out, {});
    } catch (const SessionAssetComposerError& error) {
        return error.what();
    }
    return "";
}

char centreColour(const std::vector<uint8_t>& bgra, int width, int height, int frame) {
    const size_t offset =
        (static_cast<size_t>(frame) * width * height + (height / 2) * width + width / 2) * 4;
    const int b = bgra[offset], g = bgra[offset + 1], r = bgra[offset + 2];
    if (r > 200 && g < 60 && b < 60) {
        return 'r';
    }
    if (g > 100 && r < 60 && b < 60) { // ffmpeg's "green" is (0, 128, 0)
        return 'g';
    }
    if (b > 200 && r < 60 && g < 60) {
        return 'b';
    }
    return '?';
}

class PlainConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new test::TemporaryFolder("conversion");
        test::makeSession(fixture->path() / "session", "--no-webcam --no-audio");
    }
    static void TearDownTestSuite() { delete fixture; }
    static inline test::TemporaryFolder* fixture = nullptr;
    std::filesystem::path session() const { return fixture->path() / "session"; }
};

} // namespace

TEST_F(PlainConversion, CopiesTheRecordingIntoMpeg4WithProgressOnTheMainThread) {
    ProgressRecorder recorder;
    const SessionAssetComposer composer(session(), recorder.poster());
    const auto out = session() / "display.share.mp4";
    test::writeTextFile(out, "an old export that is replaced");
    composer.exportAsset(MediaAsset::open(composer.finalVideoURL()), out, recorder.progress());

    const auto probe = test::probeMedia(out);
    ASSERT_TRUE(probe.contains("streams"));
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "isom");
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    // Stream copy: the very same packets.
    EXPECT_EQ(test::probePackets(out).size(), test::probePackets(composer.finalVideoURL()).size());
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.05);

    const auto reports = recorder.drained();
    expectWellFormedReports(reports);
    EXPECT_FALSE(recorder.offMainThread);
}

TEST_F(PlainConversion, OtherExtensionsGetAQuickTimeMovie) {
    const SessionAssetComposer composer(session());
    for (const char* name : {"copy.MOV", "copy.m4v", "copy"}) {
        const auto out = fixture->path() / name;
        std::vector<double> reports;
        composer.exportAsset(MediaAsset::open(composer.finalVideoURL()), out,
                             [&](double f) { reports.push_back(f); });
        EXPECT_EQ(test::probeMedia(out)["format"]["tags"]["major_brand"], "qt  ") << name;
        expectWellFormedReports(reports);
    }
    const auto upper = fixture->path() / "copy.MP4";
    composer.exportAsset(MediaAsset::open(composer.finalVideoURL()), upper, {});
    EXPECT_EQ(test::probeMedia(upper)["format"]["tags"]["major_brand"], "isom");
}

TEST_F(PlainConversion, TranscodesWhatMpeg4CannotHold) {
    test::TemporaryFolder local("prores");
    // A window recording with transparency is ProRes 4444, which an MPEG-4 file cannot carry.
    test::makeColourVideo(local / "display.mov", "red,green,blue", 30, "160x120",
                          "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le");
    test::makeTone(local / "voice.m4a", 440, 3.0);
    test::runFfmpeg("-i " + test::shellQuote((local / "display.mov").string()) + " -i " +
                    test::shellQuote((local / "voice.m4a").string()) + " -map 0:v -map 1:a -c copy " +
                    test::shellQuote((local / "both.mov").string()));
    std::filesystem::rename(local / "both.mov", local / "display.mov");

    const SessionAssetComposer composer(local.path());
    const auto out = local / "display.share.mp4";
    std::vector<double> reports;
    composer.exportAsset(MediaAsset::open(composer.finalVideoURL()), out,
                         [&](double f) { reports.push_back(f); });
    expectWellFormedReports(reports);

    const auto probe = test::probeMedia(out);
    ASSERT_EQ(probe["streams"].size(), 2u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    const auto pixels = test::decodeRawVideo(out, "bgra");
    const size_t frameBytes = 160 * 120 * 4;
    ASSERT_EQ(pixels.size() % frameBytes, 0u);
    const int frames = static_cast<int>(pixels.size() / frameBytes);
    EXPECT_EQ(frames, 90);
    EXPECT_EQ(centreColour(pixels, 160, 120, 15), 'r');
    EXPECT_EQ(centreColour(pixels, 160, 120, 45), 'g');
    EXPECT_EQ(centreColour(pixels, 160, 120, 75), 'b');
    const auto audio = test::decodeRawAudio(out);
    EXPECT_NEAR(static_cast<double>(audio.size()) / 2 / 48000, 3.0, 0.05);
}

TEST_F(PlainConversion, FailuresCarryTheirTexts) {
    test::TemporaryFolder local("broken");
    const SessionAssetComposer composer(local.path());
    // The source is gone by the time the conversion starts.
    test::makeColourVideo(local / "display.mov", "red");
    const MediaAsset asset = MediaAsset::open(composer.finalVideoURL());
    std::filesystem::remove(composer.finalVideoURL());
    EXPECT_EQ(exportError(composer, asset, local / "out.mp4"), "Failed to create export session.");
    // The output folder does not exist.
    test::makeColourVideo(local / "display.mov", "red");
    const std::string text = exportError(composer, asset, local / "missing" / "out.mp4");
    EXPECT_NE(text.find("out.mp4"), std::string::npos) << text;
}

TEST_F(PlainConversion, ASecondConversionOfTheSameSessionIsRefusedWhileOneRuns) {
    // The first conversion's immediate progress report blocks until the second one was tried.
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    bool first = true;
    const SessionAssetComposer busy(session(), [&](std::function<void()> task) {
        if (first) {
            first = false;
            started.set_value();
            released.wait();
        }
        task();
    });
    auto running = std::async(std::launch::async, [&] {
        busy.exportAsset(MediaAsset::open(busy.finalVideoURL()), fixture->path() / "first.mp4",
                         [](double) {});
    });
    started.get_future().wait();
    const SessionAssetComposer other(session());
    EXPECT_EQ(exportError(other, MediaAsset::open(other.finalVideoURL()), fixture->path() / "second.mp4"),
              "Quorvane is already exporting this recording.");
    release.set_value();
    EXPECT_NO_THROW(running.get());
    EXPECT_EQ(exportError(other, MediaAsset::open(other.finalVideoURL()), fixture->path() / "second.mp4"),
              "");
}

} // namespace qv
