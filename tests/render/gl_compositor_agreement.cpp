// The two renderers of a frame state agree: the same frame drawn by the GPU renderer and by the CPU
// compositor puts the screen, the webcam and the cursor in the same places, and tilts and smears the
// cursor the same way.

#include "FrameProbe.h"
#include "GlTestSupport.h"

#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/SessionVideoCompositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace qv {
namespace {

using probe::Bgra;
using probe::blue;
using probe::Box;
using probe::boxOf;
using probe::green;

bool white(const Bgra& p) {
    return p.r > 170 && p.g > 170 && p.b > 170;
}

// Boxes whose edges lie within `tolerance` pixels of each other.
::testing::AssertionResult near(const Box& gpu, const Box& cpu, int tolerance) {
    if (gpu.empty || cpu.empty) {
        return ::testing::AssertionFailure() << "GPU " << gpu << ", CPU " << cpu;
    }
    if (std::abs(gpu.x0 - cpu.x0) > tolerance || std::abs(gpu.y0 - cpu.y0) > tolerance ||
        std::abs(gpu.x1 - cpu.x1) > tolerance || std::abs(gpu.y1 - cpu.y1) > tolerance) {
        return ::testing::AssertionFailure() << "GPU " << gpu << ", CPU " << cpu;
    }
    return ::testing::AssertionSuccess();
}

struct Scene {
    const char* name;
    double zoom, transition, panX, panY;
    double rotation;
    double blurRadius, blurAngle;
    WebcamOverlayFrameType webcamType;

    friend void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }
};

class RenderersAgree : public ::testing::TestWithParam<Scene> {};

TEST_P(RenderersAgree, OnScreenWebcamAndCursorBoxes) {
    const Scene& scene = GetParam();
    // 480 x 300 canvas with padding; a rounded 16:10 screen; a webcam in the bottom-right corner; the
    // cursor on the screen's left half.
    FrameState f = probe::frameOf(480, 300, Rect(48, 30, 384, 240), Rect(48, 30, 384, 240));
    f.screen.cornerRadius = 12;
    f.zoomState = {scene.panX,       scene.panY, Rect(0, 0, 1, 1), scene.zoom, scene.zoom > 1.001,
                   scene.transition, 0.25};
    WebcamFrameState cam;
    cam.rect = cam.presentedRect = Rect(360, 200, 90, 70);
    cam.frameType = scene.webcamType;
    cam.roundness = 0.3;
    f.webcam = cam; // no border or shadow: the decoration is all zero
    CursorRenderDescriptor d;
    d.size = {60, 60};
    d.drawOrigin = {150, 90};
    d.framePoint = {150 + 60 * 0.31284375, 90 + 60 * 0.23146875};
    d.rotationZ = scene.rotation;
    d.motionBlurRadius = scene.blurRadius;
    d.motionBlurAngle = scene.blurAngle;
    f.cursor = d;

    const auto screen = probe::solidPicture(384, 240, 0, 255, 0);
    const auto webcam = probe::solidPicture(160, 90, 255, 0, 0);

    testing::glContext();
    std::string failure;
    auto renderer = GlSceneRenderer::create(RenderScene{}, &failure);
    ASSERT_TRUE(renderer) << failure;
    GlOffscreenTarget offscreen(480, 300);
    ASSERT_TRUE(
        renderer->encodeFrame(f, screen, webcam, offscreen.target(), Rect(0, 0, 480, 300), Size{480, 300}));
    const auto gpu = testing::readBack(offscreen.target());

    SessionVideoCompositor compositor;
    PixelBuffer cpu(480, 300);
    compositor.drawFrame(cpu, f, {nullptr, screen, {}, webcam, {}});

    EXPECT_TRUE(near(boxOf(*gpu, green), boxOf(cpu, green), 1)) << "screen";
    EXPECT_TRUE(near(boxOf(*gpu, blue), boxOf(cpu, blue), 1)) << "webcam";
    // The cursor's white outline; a smeared outline fades differently at its ends, so a little more
    // room there.
    EXPECT_TRUE(near(boxOf(*gpu, white), boxOf(cpu, white), scene.blurRadius > 0 ? 3 : 2)) << "cursor";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RenderersAgree,
    ::testing::Values(Scene{"plain", 1, 0, 0.5, 0.5, 0, 0, 0, WebcamOverlayFrameType::square},
                      Scene{"zoomed_and_tilted", 2, 0.6, 0.3, 0.7, 0.14, 0, 0,
                            WebcamOverlayFrameType::rectangle},
                      Scene{"tilted_back_and_smeared_up_right", 1.6, 1, 0.2, 0.2, -0.14, 8,
                            std::numbers::pi / 4, WebcamOverlayFrameType::square}),
    [](const ::testing::TestParamInfo<Scene>& param) { return std::string(param.param.name); });

} // namespace
} // namespace qv
