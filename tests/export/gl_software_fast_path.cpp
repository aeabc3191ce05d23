// The renderer's software fast path (merged shutter samples, CPU-made mip levels, cached bottom layers)
// and the CPU renderer an export draws with where there is no GPU, against the plain GL drawing of the
// same frames: the look must not change.

#include "export/SessionAssetComposer.h"
#include "export/SessionAssetWriterExporter.h"
#include "gl/EglContext.h"
#include "media/VideoFrameSource.h"
#include "render/FrameComparison.h"
#include "render/GlFrameReadback.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/SoftwareFrameRenderer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace qv {

namespace {

namespace fs = std::filesystem;

enum class Way { plainGl, fastGl, cpu };

// Draws the frames at `times` (ascending) the given way. Except for the plain drawing, every output
// frame up to the last time is drawn in order, as an export draws them, so the layer caches are reused
// and replaced along the way; only the asked ones are kept.
std::vector<PixelBufferRef> drawFrames(const BuiltSessionAsset& built, const std::vector<MediaTime>& all,
                                       const std::set<size_t>& kept, Way way, int threads = 2,
                                       bool inOrder = true) {
    auto context = EglContext::create();
    auto renderer = GlSceneRenderer::create(built.scene);
    if (!renderer) {
        throw std::runtime_error("no GL renderer");
    }
    const bool fast = way != Way::plainGl;
    renderer->setSoftwareFastPath(way == Way::fastGl);
    SoftwareFrameRenderer cpu(built.scene, threads);
    const Size encoded = SessionAssetWriterExporter::encodedSize(built.renderSize);
    const int w = static_cast<int>(encoded.width);
    const int h = static_cast<int>(encoded.height);
    GlOffscreenTarget target(w, h);
    GlFrameReadback readback(1);
    VideoFrameSource display(built.composition, built.displayTrack);
    std::optional<VideoFrameSource> webcam;
    if (built.webcamTrack) {
        webcam.emplace(built.composition, *built.webcamTrack);
    }
    std::vector<PixelBufferRef> frames;
    for (size_t i = 0; i <= *kept.rbegin(); ++i) {
        if (!(fast && inOrder) && !kept.count(i)) {
            continue;
        }
        const auto frame = built.evaluator.frameState(all[i].seconds());
        RenderFrameInputs inputs;
        if (auto picture = display.frame(all[i])) {
            inputs.displayPixelBuffer = picture->pixels;
        }
        if (webcam) {
            if (auto picture = webcam->frame(all[i])) {
                inputs.webcamPixelBuffer = picture->pixels;
            }
        }
        if (way == Way::cpu) {
            auto pixels = std::make_shared<PixelBuffer>(w, h);
            pixels->fill(90, 40, 200, 7); // whatever the pool's buffer held before
            cpu.drawFrame(*frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer, *pixels);
            if (kept.count(i)) {
                frames.push_back(pixels);
            }
            continue;
        }
        renderer->update(built.scene, *frame, inputs);
        EXPECT_TRUE(renderer->encodeFrame(
            *frame, inputs.displayPixelBuffer, inputs.webcamPixelBuffer, target.target(),
            Rect(0, 0, frame->renderSize.width, frame->renderSize.height), encoded));
        if (kept.count(i)) {
            auto pixels = std::make_shared<PixelBuffer>(w, h);
            readback.finish(*readback.start(target.target()), *pixels);
            frames.push_back(pixels);
        }
    }
    return frames;
}

// Every n-th of `from`, n chosen to take about `count`.
void takeSpread(const std::vector<size_t>& from, size_t count, std::set<size_t>& into) {
    for (size_t k = 0; k < count && !from.empty(); ++k) {
        into.insert(from[k * from.size() / count]);
    }
}

} // namespace

// A session with zoom motion, cursor motion, clicks, the screen's shadow and rounded corners and a
// webcam, and ten of its frame times: camera moving, cursor moving, ripples showing, the rest spread.
class LookFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TemporaryFolder("fast-path");
        const fs::path session = folder->path() / "session";
        test::makeSession(session, "--seconds 4");
        auto configuration = SessionBuildConfiguration::fromJson(
            Json::parse(R"({"backgroundStyle": "Harbor Dusk", "backgroundPadding": 0.06,
                            "screenCornerRadius": 0.02, "backgroundShadowDepth": 0.6,
                            "webcamOverlayEnabled": true})"));
        configuration.cursorConfiguration.clickRippleIntensity = 1;
        built = new BuiltSessionAsset(SessionAssetComposer(session).buildAsset(std::nullopt, configuration));
    }
    static void TearDownTestSuite() {
        delete built;
        delete folder;
    }
    static inline test::TemporaryFolder* folder = nullptr;
    static inline BuiltSessionAsset* built = nullptr;
};

// The ten times: camera moving (several shutter samples), cursor moving (motion blur), ripples, the
// rest spread.
std::set<size_t> tenTimes(const BuiltSessionAsset& built, const std::vector<MediaTime>& all) {
    std::vector<size_t> zooming, cursorMoving, rippling, every;
    for (size_t i = 0; i < all.size(); ++i) {
        const auto frame = built.evaluator.frameState(all[i].seconds());
        EXPECT_TRUE(frame);
        if (!frame) {
            return {};
        }
        if (frame->shutter.samples.size() > 1) {
            zooming.push_back(i);
        }
        if (frame->cursor && frame->cursor->motionBlurRadius > 0.5) {
            cursorMoving.push_back(i);
        }
        if (!frame->ripples.empty()) {
            rippling.push_back(i);
        }
        every.push_back(i);
    }
    EXPECT_FALSE(zooming.empty()) << "the fixture's clicks no longer make the camera move";
    EXPECT_FALSE(cursorMoving.empty()) << "the fixture's pointer no longer moves";
    EXPECT_FALSE(rippling.empty()) << "the fixture's clicks no longer ripple";
    std::set<size_t> kept;
    takeSpread(zooming, 4, kept);
    takeSpread(cursorMoving, 2, kept);
    takeSpread(rippling, 1, kept);
    for (size_t k = 0; kept.size() < 10 && k < every.size(); ++k) {
        takeSpread(every, 10 + k, kept);
    }
    while (kept.size() > 10) {
        kept.erase(std::prev(kept.end(), 2));
    }
    return kept;
}

TEST_F(LookFixture, CpuRendererLooksAsThePlainGlDrawingAtTenTimes) {
    const auto all =
        SessionAssetWriterExporter::frameTimes(built->composition.duration(), built->frameDuration);
    const std::set<size_t> kept = tenTimes(*built, all);
    ASSERT_EQ(kept.size(), 10u);
    const auto cpu = drawFrames(*built, all, kept, Way::cpu);
    const auto plain = drawFrames(*built, all, kept, Way::plainGl);
    ASSERT_EQ(cpu.size(), 10u);
    ASSERT_EQ(plain.size(), 10u);
    size_t k = 0;
    for (size_t index : kept) {
        const double psnr = peakSignalToNoiseRatio(*cpu[k], *plain[k]);
        EXPECT_GE(psnr, 40.0) << "frame " << index << " at " << all[index].seconds() << " s";
        std::printf("frame %zu (%.3f s): PSNR %.1f dB\n", index, all[index].seconds(), psnr);
        ++k;
    }
}

// The cached bottom layers and the row split change nothing: each kept frame, drawn in order by a
// renderer that has been drawing (with its caches) on two threads, equals the frame drawn alone by a
// new renderer on one thread.
TEST_F(LookFixture, CpuRendererCachesAndThreadsChangeNothing) {
    const auto all =
        SessionAssetWriterExporter::frameTimes(built->composition.duration(), built->frameDuration);
    const std::set<size_t> kept = tenTimes(*built, all);
    ASSERT_EQ(kept.size(), 10u);
    const auto inOrder = drawFrames(*built, all, kept, Way::cpu, 2);
    ASSERT_EQ(inOrder.size(), 10u);
    size_t k = 0;
    for (size_t index : kept) {
        const auto alone = drawFrames(*built, all, {index}, Way::cpu, 1, false);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_TRUE(std::isinf(peakSignalToNoiseRatio(*inOrder[k], *alone.front())))
            << "frame " << index << " at " << all[index].seconds() << " s";
        ++k;
    }
}

TEST(SoftwareFastPath, FramesLookAsThePlainGlDrawingAtTenTimesWithZoomAndCursorMotion) {
    test::TemporaryFolder folder("fast-path");
    const fs::path session = folder.path() / "session";
    test::makeSession(session, "--seconds 4");
    const auto configuration = SessionBuildConfiguration::fromJson(
        Json::parse(R"({"backgroundStyle": "Harbor Dusk", "backgroundPadding": 0.06,
                        "screenCornerRadius": 0.02, "backgroundShadowDepth": 0.6,
                        "webcamOverlayEnabled": true})"));
    const BuiltSessionAsset built = SessionAssetComposer(session).buildAsset(std::nullopt, configuration);
    const auto all =
        SessionAssetWriterExporter::frameTimes(built.composition.duration(), built.frameDuration);
    ASSERT_GT(all.size(), 10u);

    // Ten times: camera moving (several shutter samples), cursor moving (motion blur), the rest spread.
    std::vector<size_t> zooming, cursorMoving, every;
    for (size_t i = 0; i < all.size(); ++i) {
        const auto frame = built.evaluator.frameState(all[i].seconds());
        ASSERT_TRUE(frame);
        if (frame->shutter.samples.size() > 1) {
            zooming.push_back(i);
        }
        if (frame->cursor && frame->cursor->motionBlurRadius > 0.5) {
            cursorMoving.push_back(i);
        }
        every.push_back(i);
    }
    ASSERT_FALSE(zooming.empty()) << "the fixture's clicks no longer make the camera move";
    ASSERT_FALSE(cursorMoving.empty()) << "the fixture's pointer no longer moves";
    std::set<size_t> kept;
    takeSpread(zooming, 4, kept);
    takeSpread(cursorMoving, 3, kept);
    for (size_t k = 0; kept.size() < 10 && k < every.size(); ++k) {
        takeSpread(every, 10 + k, kept);
    }
    while (kept.size() > 10) {
        kept.erase(std::prev(kept.end(), 2));
    }
    ASSERT_EQ(kept.size(), 10u);

    const auto fast = drawFrames(built, all, kept, Way::fastGl);
    const auto plain = drawFrames(built, all, kept, Way::plainGl);
    ASSERT_EQ(fast.size(), 10u);
    ASSERT_EQ(plain.size(), 10u);
    size_t k = 0;
    for (size_t index : kept) {
        const double psnr = peakSignalToNoiseRatio(*fast[k], *plain[k]);
        EXPECT_GE(psnr, 40.0) << "frame " << index << " at " << all[index].seconds() << " s";
        std::printf("frame %zu (%.3f s): PSNR %.1f dB\n", index, all[index].seconds(), psnr);
        ++k;
    }
}

TEST(SoftwareFastPath, PsnrOfEqualAndDifferingPictures) {
    PixelBuffer a(4, 2);
    PixelBuffer b(4, 2);
    a.fill(10, 20, 30, 255);
    b.fill(10, 20, 30, 0); // alpha is not compared
    EXPECT_TRUE(std::isinf(peakSignalToNoiseRatio(a, b)));
    b.fill(10, 20, 31, 255); // one channel one step off everywhere: MSE 1/3
    EXPECT_NEAR(peakSignalToNoiseRatio(a, b), 10 * std::log10(255.0 * 255.0 * 3), 1e-9);
    EXPECT_THROW(peakSignalToNoiseRatio(a, PixelBuffer(2, 2)), std::invalid_argument);
}

} // namespace qv
