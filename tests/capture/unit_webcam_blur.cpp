#include "capture/WebcamBackgroundBlurProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace qv {

namespace {

// A segmenter that answers what the test says and counts its calls.
class ScriptedSegmenter : public PersonSegmenter {
public:
    explicit ScriptedSegmenter(std::function<std::optional<PersonMask>()> answer, int* calls)
        : m_answer(std::move(answer))
        , m_calls(calls) {}
    std::string description() const override { return "scripted"; }
    std::optional<PersonMask> personMask(const PixelBuffer&, MediaTime) override {
        ++*m_calls;
        return m_answer();
    }

private:
    std::function<std::optional<PersonMask>()> m_answer;
    int* m_calls;
};

// Black and white squares of 8 pixels: any blur turns them grey.
void paintChecker(PixelBuffer& p) {
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            const uint8_t v = ((x / 8) + (y / 8)) % 2 ? 255 : 0;
            uint8_t* px = p.row(y) + 4 * x;
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    }
}

// A mask at a fraction of the frame's size whose left half is the person.
PersonMask leftHalfMask(int w, int h) {
    PersonMask m(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            m.row(y)[x] = 255;
        }
    }
    return m;
}

int pixel(const PixelBuffer& p, int x, int y) {
    return p.row(y)[4 * x];
}

} // namespace

TEST(WebcamBackgroundBlur, KnownMaskKeepsThePersonSharpAndBlursTheRest) {
    int calls = 0;
    // The segmenter works at 1/10 of the frame; its mask is stretched over the whole frame.
    WebcamBackgroundBlurProcessor processor(
        18, std::make_unique<ScriptedSegmenter>([] { return leftHalfMask(32, 18); }, &calls));
    PixelBuffer frame(320, 180);
    paintChecker(frame);
    PixelBufferPool pool(320, 180);
    const PixelBufferRef out = processor.process(frame, MediaTime::fromSeconds(1), &pool);
    ASSERT_TRUE(out);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(out->width(), 320);
    ASSERT_EQ(out->height(), 180);
    for (int y : {0, 50, 90, 179}) {
        // Inside the person, away from the soft outline: exactly the camera's picture, edges included.
        for (int x : {0, 3, 60, 120, 140}) {
            EXPECT_EQ(pixel(*out, x, y), pixel(frame, x, y)) << x << "," << y;
        }
        // Outside: the squares are gone, evened out to grey. At the frame's edge the edge squares weigh
        // more (the edge repeats outwards) but nothing turns dark.
        for (int x : {190, 250, 300, 319}) {
            const bool edge = x == 319 || y == 0 || y == 179;
            if (edge) {
                EXPECT_GT(pixel(*out, x, y), 90) << x << "," << y;
                EXPECT_LT(pixel(*out, x, y), 200) << x << "," << y;
            } else {
                EXPECT_NEAR(pixel(*out, x, y), 128, 12) << x << "," << y;
            }
            EXPECT_EQ(out->row(y)[4 * x + 3], 255);
        }
    }
}

TEST(WebcamBackgroundBlur, FlatFrameKeepsItsBrightnessAtTheBorder) {
    int calls = 0;
    WebcamBackgroundBlurProcessor processor(
        18, std::make_unique<ScriptedSegmenter>([] { return PersonMask(16, 9); }, &calls));
    PixelBuffer frame(320, 180);
    frame.fill(40, 160, 220, 255);
    PixelBufferPool pool(320, 180);
    const PixelBufferRef out = processor.process(frame, MediaTime::fromSeconds(0), &pool);
    ASSERT_TRUE(out);
    for (int y : {0, 1, 90, 178, 179}) {
        for (int x : {0, 1, 160, 318, 319}) {
            const uint8_t* px = out->row(y) + 4 * x;
            EXPECT_NEAR(px[0], 40, 1);
            EXPECT_NEAR(px[1], 160, 1);
            EXPECT_NEAR(px[2], 220, 1);
            EXPECT_EQ(px[3], 255);
        }
    }
}

TEST(WebcamBackgroundBlur, EmptyMaskBlursEverythingAndAFailureStaysSharp) {
    PixelBuffer frame(160, 90);
    paintChecker(frame);
    PixelBufferPool pool(160, 90);
    struct Case {
        const char* what;
        std::function<std::optional<PersonMask>()> answer;
        bool blurred;
    };
    const Case cases[] = {
        {"nobody found: an empty mask", [] { return PersonMask(40, 22); }, true},
        {"segmentation failed", [] { return std::nullopt; }, false},
        {"segmenter threw", []() -> std::optional<PersonMask> { throw std::runtime_error("boom"); }, false},
        {"a mask of no size", [] { return PersonMask(0, 0); }, false},
        {"a mask whose pixels do not match its size",
         [] {
             PersonMask m(10, 10);
             m.pixels.resize(3);
             return std::optional<PersonMask>(m);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        WebcamBackgroundBlurProcessor processor(18, std::make_unique<ScriptedSegmenter>(c.answer, &calls));
        const PixelBufferRef out = processor.process(frame, MediaTime::fromSeconds(0), &pool);
        ASSERT_TRUE(out);
        EXPECT_EQ(calls, 1);
        int differing = 0;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 160; ++x) {
                differing += pixel(*out, x, y) != pixel(frame, x, y);
            }
        }
        if (c.blurred) {
            EXPECT_GT(differing, 160 * 90 * 9 / 10);
            EXPECT_NEAR(pixel(*out, 80, 45), 128, 12);
        } else {
            EXPECT_EQ(differing, 0);
        }
    }
    // No segmenter at all: a sharp copy.
    WebcamBackgroundBlurProcessor none(18, nullptr);
    const PixelBufferRef copy = none.process(frame, MediaTime::fromSeconds(0), &pool);
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixel(*copy, 5, 5), pixel(frame, 5, 5));
    EXPECT_EQ(pixel(*copy, 9, 5), pixel(frame, 9, 5));
}

TEST(WebcamBackgroundBlur, WithoutAUsablePoolNothingIsSegmented) {
    int calls = 0;
    WebcamBackgroundBlurProcessor processor(
        18, std::make_unique<ScriptedSegmenter>([] { return leftHalfMask(8, 8); }, &calls));
    PixelBuffer frame(64, 36);
    paintChecker(frame);
    EXPECT_EQ(processor.process(frame, MediaTime::fromSeconds(0), nullptr), nullptr);
    PixelBufferPool otherSize(32, 18);
    EXPECT_EQ(processor.process(frame, MediaTime::fromSeconds(0), &otherSize), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(WebcamBackgroundBlur, PersonMaskIsStretchedToTheFrame) {
    int calls = 0;
    WebcamBackgroundBlurProcessor processor(
        18, std::make_unique<ScriptedSegmenter>([] { return leftHalfMask(16, 9); }, &calls));
    PixelBuffer frame(320, 180);
    paintChecker(frame);
    const std::optional<PersonMask> mask = processor.personMask(frame, MediaTime::fromSeconds(0));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->width, 320);
    EXPECT_EQ(mask->height, 180);
    EXPECT_EQ(mask->row(179)[0], 255);
    EXPECT_EQ(mask->row(0)[319], 0);
}

} // namespace qv
