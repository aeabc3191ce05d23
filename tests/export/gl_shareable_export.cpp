#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "export/SessionAssetWriterExporter.h"
#include "export/SessionExportGuard.h"
#include "tests/support/ErrorText.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <future>
#include <mutex>

namespace qv {

namespace {

namespace fs = std::filesystem;

// The sizes of a file's video packets: equal lists mean the stream was copied, not encoded again.
std::string videoPacketSizes(const fs::path& file) {
    return test::runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                            test::shellQuote(file.string()));
}

ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct Recorded {
    std::mutex lock;
    std::vector<double> values;
    ExportProgress callback() {
        return [this](double fraction) {
            std::lock_guard guard(lock);
            values.push_back(fraction);
        };
    }
};

class ShareableExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        originals = new test::TemporaryFolder("share-originals");
        test::makeSession(originals->path() / "full");
        test::makeSession(originals->path() / "plain", "--no-webcam --no-audio --seconds 2");
    }
    static void TearDownTestSuite() { delete originals; }
    static inline test::TemporaryFolder* originals = nullptr;

    // A fresh copy of a fixture session.
    fs::path session(const std::string& name) {
        if (!folder) {
            folder = std::make_unique<test::TemporaryFolder>("share");
        }
        const fs::path copy = folder->path() / (name + std::to_string(++copies));
        fs::copy(originals->path() / name, copy);
        return copy;
    }

    std::unique_ptr<test::TemporaryFolder> folder;
    int copies = 0;
};

SessionBuildConfiguration hiddenCursor() {
    SessionBuildConfiguration configuration;
    configuration.cursorConfiguration.isVisible = false;
    return configuration;
}

} // namespace

TEST_F(ShareableExport, ConvertsWhenNothingIsDrawnAndRendersOtherwise) {
    struct Case {
        const char* name;
        SessionBuildConfiguration configuration;
        std::function<void(const fs::path&)> prepare;
        bool converted;
    };
    SessionBuildConfiguration visible;
    SessionBuildConfiguration background = hiddenCursor();
    background.backgroundStyle = BackgroundStyle::solidInk;
    SessionBuildConfiguration square = hiddenCursor();
    square.canvasAspectRatio = CanvasAspectRatio::square;
    const std::vector<Case> cases{
        {"nothing to draw", hiddenCursor(), {}, true},
        {"a visible cursor with recorded pointer data", visible, {}, false},
        {"a visible cursor without cursor.json", visible,
         [](const fs::path& s) { fs::remove(s / "cursor.json"); }, true},
        {"a background", background, {}, false},
        {"another canvas", square, {}, false},
        {"a webcam file, overlay off", hiddenCursor(),
         [](const fs::path& s) { test::makeColourVideo(s / "webcam.mp4", "white", 30, "64x48"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path s = session("plain");
        if (c.prepare) {
            c.prepare(s);
        }
        Recorded progress;
        const auto result =
            SessionAssetComposer(s).makeShareableExport(c.configuration, std::nullopt, progress.callback());
        EXPECT_EQ(result.videoURL.parent_path(), s / "render-cache");
        EXPECT_FALSE(result.shouldDeleteAfterUse);
        EXPECT_TRUE(fs::exists(result.videoURL));
        EXPECT_TRUE(test::shareTemporaries(s).empty());
        EXPECT_EQ(result.thumbnail.width, 640);
        EXPECT_EQ(result.thumbnail.height, 360);
        EXPECT_EQ(videoPacketSizes(result.videoURL) == videoPacketSizes(s / "display.mov"), c.converted);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_EQ(progress.values.back(), 1.0);
    }
}

TEST_F(ShareableExport, ASecondCallIsACacheHit) {
    const fs::path s = session("full");
    const SessionAssetComposer composer(s);
    SessionBuildConfiguration configuration;
    configuration.backgroundStyle = BackgroundStyle::gradientJade;
    configuration.backgroundPadding = 0.1;
    configuration.webcamOverlayEnabled = true;

    Recorded first;
    const auto made = composer.makeShareableExport(configuration, std::nullopt, first.callback());
    EXPECT_GT(first.values.size(), 2u);
    const ino_t inode = inodeOf(made.videoURL);
    EXPECT_EQ(made.videoURL,
              composer.renderCacheURL(composer.renderSignature(configuration, *composer.loadTimelineEdit(3.0),
                                                               {320, 180}, MediaTime(1, 30), 3.0)));

    Recorded second;
    const auto hit = composer.makeShareableExport(configuration, std::nullopt, second.callback());
    EXPECT_EQ(hit.videoURL, made.videoURL);
    EXPECT_EQ(inodeOf(hit.videoURL), inode);
    EXPECT_FALSE(hit.shouldDeleteAfterUse);
    EXPECT_EQ(second.values, std::vector<double>{1.0});
    EXPECT_EQ(hit.thumbnail.width, 640);
    EXPECT_EQ(hit.thumbnail.height, 360);
    ASSERT_GT(hit.thumbnail.jpegData.size(), 2u);
    EXPECT_EQ(hit.thumbnail.jpegData[0], 0xFF);

    // The export quality changes the signature, so it renders again into another file.
    configuration.exportQuality = QualityPreset::p720;
    const auto other = composer.makeShareableExport(configuration, std::nullopt, {});
    EXPECT_NE(other.videoURL, made.videoURL);
}

TEST_F(ShareableExport, TheEditDecidesTheDuration) {
    const fs::path s = session("full");
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 1, 1}, {2, 1, 1}};
    const auto result = SessionAssetComposer(s).makeShareableExport({}, edit, {});
    const Json probe = test::probeMedia(result.videoURL);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.1);

    ClipTimelineEdit nothing;
    EXPECT_EQ(test::errorText([&] { SessionAssetComposer(s).makeShareableExport({}, nothing, {}); }),
              "The edited timeline is empty.");
}

TEST_F(ShareableExport, AnUnwritableCacheHandsOutTheTemporaryFile) {
    const fs::path s = session("full");
    test::writeTextFile(s / "render-cache", "not a folder");
    const auto result = SessionAssetComposer(s).makeShareableExport({}, std::nullopt, {});
    EXPECT_EQ(test::shareTemporaries(s), std::vector{result.videoURL});
    EXPECT_EQ(result.videoURL.extension(), ".mp4");
    EXPECT_TRUE(result.shouldDeleteAfterUse);
    EXPECT_FALSE(test::probeMedia(result.videoURL)["streams"].empty());
}

TEST_F(ShareableExport, ExportsOfOneSessionDoNotOverlap) {
    const fs::path s = session("full");
    std::promise<void> held;
    std::promise<void> release;
    auto other = std::async(std::launch::async, [&] {
        const SessionExportGuard guard(s);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_EQ(test::errorText([&] { SessionAssetComposer(s).makeShareableExport({}, std::nullopt, {}); }),
              "Quorvane is already exporting this recording.");
    release.set_value();
    other.get();
    EXPECT_TRUE(test::shareTemporaries(s).empty());
}

TEST_F(ShareableExport, AFailureLeavesTheCacheAndNoTemporaryFile) {
    const fs::path s = session("full");
    fs::remove(s / "display.mov");
    test::writeTextFile(s / "display.mov", "not a movie");
    EXPECT_EQ(test::errorText([&] { SessionAssetComposer(s).makeShareableExport({}, std::nullopt, {}); }),
              "The recording is missing its main display track.");
    EXPECT_TRUE(test::shareTemporaries(s).empty());
    EXPECT_FALSE(fs::exists(s / "render-cache"));
}

TEST_F(ShareableExport, AFailedWriteLeavesNoTemporaryFile) {
    // Writes beyond 2 KiB per file fail (EFBIG instead of SIGXFSZ), in both ways of making the file.
    SessionBuildConfiguration drawn = hiddenCursor();
    drawn.backgroundStyle = BackgroundStyle::solidSlate;
    for (const auto& [name, configuration] : std::vector<std::pair<const char*, SessionBuildConfiguration>>{
             {"converted", hiddenCursor()}, {"drawn", drawn}}) {
        SCOPED_TRACE(name);
        const fs::path s = session("plain");
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 2 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const std::string text = test::errorText(
            [&] { SessionAssetComposer(s).makeShareableExport(configuration, std::nullopt, {}); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(test::shareTemporaries(s).empty());
        EXPECT_FALSE(fs::exists(s / "render-cache"));
    }
}

} // namespace qv
