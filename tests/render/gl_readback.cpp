#include "GlTestSupport.h"

#include "render/GlOffscreenTarget.h"
#include "render/GlTextureUpload.h"
#include "render/QuadShaderProgram.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using testing::Bgra;
using testing::glContext;
using testing::pixelAt;

// Paints the target: blue everywhere, a red band in framebuffer rows 0-1 and a green one in columns 0-2
// (rows counted as GL counts them, from framebuffer row 0).
void paintTarget(const GlRenderTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glEnable(GL_SCISSOR_TEST);
    auto fill = [](int x, int y, int w, int h, float r, float g, float b) {
        glScissor(x, y, w, h);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    fill(0, 0, target.width, target.height, 0, 0, 1);
    fill(0, 0, target.width, 2, 1, 0, 0);
    fill(0, 0, 3, target.height, 0, 1, 0);
    glDisable(GL_SCISSOR_TEST);
}

// The texture drawn 1:1 and read back is the picture, pixel for pixel.
void expectDrawnUnchanged(const PixelBuffer& picture, const GlTextureUpload& texture) {
    GlOffscreenTarget offscreen(33, 9);
    // Drawn 1:1 through the quad program, unblended: every pixel samples exactly one texel.
    QuadShaderProgram program;
    QuadDraw draw;
    draw.uniforms.tintColor[0] = draw.uniforms.tintColor[1] = draw.uniforms.tintColor[2] = 1;
    draw.uniforms.tintColor[3] = 1;
    draw.uniforms.shapeParams[3] = 1;
    draw.texture = texture.texture();
    draw.vertices = {QuadVertex{{-1, -1}, {0, 0}, {0, 0}}, QuadVertex{{1, -1}, {1, 0}, {1, 0}},
                     QuadVertex{{-1, 1}, {0, 1}, {0, 1}}, QuadVertex{{1, 1}, {1, 1}, {1, 1}}};
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen.target().framebuffer);
    glViewport(0, 0, 33, 9);
    glDisable(GL_BLEND);
    program.draw({&draw, 1});
    const auto back = testing::readBack(offscreen.target());
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 33; ++x) {
            const uint8_t* p = picture.row(y) + x * 4;
            ASSERT_EQ(pixelAt(*back, x, y), (Bgra{p[0], p[1], p[2], p[3]})) << x << ", " << y;
        }
    }
}

class ReadBack : public ::testing::TestWithParam<GlApi> {};

TEST_P(ReadBack, GivesBgraInTheTargetsOrientationWithSlotsInFlight) {
    glContext(GetParam());
    GlOffscreenTarget offscreen(40, 20);
    paintTarget(offscreen.target());

    GlFrameReadback readback(3);
    GlRenderTarget glOrientation = offscreen.target();
    glOrientation.topRowFirst = false;
    const auto first = readback.start(offscreen.target());
    const auto second = readback.start(glOrientation);
    const auto third = readback.start(offscreen.target());
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(readback.start(offscreen.target())) << "a fourth read-back while three are pending";
    EXPECT_EQ(readback.pendingCount(), 3);

    PixelBuffer topFirst(40, 20);
    PixelBuffer bottomFirst(40, 20);
    ASSERT_TRUE(readback.finish(*second, bottomFirst));
    ASSERT_TRUE(readback.finish(*first, topFirst));
    EXPECT_EQ(readback.pendingCount(), 1);
    EXPECT_TRUE(readback.start(offscreen.target())) << "a finished slot is free again";

    // Framebuffer row 0 is the picture's top for our targets, its bottom in GL's orientation.
    EXPECT_EQ(pixelAt(topFirst, 20, 0), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(topFirst, 20, 19), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(topFirst, 0, 10), (Bgra{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(bottomFirst, 20, 19), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(bottomFirst, 20, 0), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(bottomFirst, 0, 10), (Bgra{0, 255, 0, 255}));

    PixelBuffer wrongSize(10, 10);
    EXPECT_THROW(readback.finish(*third, wrongSize), std::invalid_argument);
    EXPECT_THROW(readback.finish(7, topFirst), std::invalid_argument);
}

TEST_P(ReadBack, UploadedPixelBuffersComeBackUnchanged) {
    glContext(GetParam());
    // A buffer with row padding (stride > width * 4) and distinct channels.
    PixelBuffer picture(33, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 33; ++x) {
            uint8_t* p = picture.row(y) + x * 4;
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 20);
            p[2] = static_cast<uint8_t>(200 - x);
            p[3] = 255;
        }
    }
    // Straight from memory (a software rasteriser's way) and through the pixel-unpack buffers (a GPU's),
    // twice each so the buffer ring turns.
    for (const bool fromMemory : {true, false}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "through buffers");
        GlTextureUpload texture(false);
        texture.setUploadsFromMemory(fromMemory);
        ASSERT_TRUE(texture.upload(picture));
        ASSERT_TRUE(texture.upload(picture));
        expectDrawnUnchanged(picture, texture);
    }
}

INSTANTIATE_TEST_SUITE_P(BothApis, ReadBack, ::testing::Values(GlApi::openGL, GlApi::openGLES),
                         [](const auto& param) {
                             return param.param == GlApi::openGL ? "OpenGL" : "OpenGLES";
                         });

} // namespace
} // namespace qv
