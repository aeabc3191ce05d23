#include "platform/PlatformError.h"
#include "vision/CascadePersonSegmenter.h"
#include "vision/OnnxPersonSegmenter.h"

#include "tests/support/MediaProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qv {

using ::testing::HasSubstr;

namespace {

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures" / name;
}

// The portrait fixture placed in a 640×360 webcam-shaped frame (grey bars left and right).
PixelBufferRef portraitFrame() {
    const std::vector<uint8_t> raw =
        test::decodeRawVideo(fixture("portrait.jpg"), "bgra", "scale=360:360,pad=640:360:140:0:color=gray");
    if (raw.size() != 640u * 360u * 4u) {
        throw std::runtime_error("couldn't decode the portrait fixture");
    }
    auto frame = std::make_shared<PixelBuffer>(640, 360);
    for (int y = 0; y < 360; ++y) {
        std::memcpy(frame->row(y), raw.data() + static_cast<size_t>(y) * 640 * 4, 640 * 4);
    }
    return frame;
}

} // namespace

TEST(CascadePersonSegmenter, FindsTheFaceOfARealPortraitAndDrawsHeadAndShoulders) {
    CascadePersonSegmenter segmenter;
    const PixelBufferRef frame = portraitFrame();
    // The face in the fixture lies around x 265…335, y 55…140 of the 640×360 frame.
    const std::vector<Rect> faces = segmenter.detectFaces(*frame);
    ASSERT_FALSE(faces.empty());
    const Rect& face = faces.front();
    EXPECT_NEAR(face.midX() * 640, 300, 30);
    EXPECT_NEAR(face.midY() * 360, 95, 30);

    // Two detections make the person appear; detection runs at most 15 times a second, so the frame
    // in between does not count. The mask is at the working size with the frame's aspect.
    for (const auto& [t, shown] : {std::pair{0.0, false}, {1.0 / 30, false}, {2.0 / 30, true}}) {
        const std::optional<PersonMask> m = segmenter.personMask(*frame, MediaTime::fromSeconds(t));
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->row(45)[150], shown ? 255 : 0) << "at " << t;
    }
    const std::optional<PersonMask> mask = segmenter.personMask(*frame, MediaTime::fromSeconds(3.0 / 30));
    ASSERT_EQ(mask->width, 320);
    ASSERT_EQ(mask->height, 180);
    const auto at = [&mask](double x, double y) { // in 640×360 frame pixels
        return static_cast<int>(mask->row(static_cast<int>(y / 2))[static_cast<int>(x / 2)]);
    };
    EXPECT_EQ(at(300, 95), 255);  // face
    EXPECT_EQ(at(300, 300), 255); // chest
    EXPECT_EQ(at(10, 10), 0);     // corners: background
    EXPECT_EQ(at(630, 10), 0);
    EXPECT_EQ(at(150, 60), 0); // beside the head
    EXPECT_EQ(at(500, 60), 0);
}

TEST(CascadePersonSegmenter, NobodyInFrameGivesAnEmptyMask) {
    CascadePersonSegmenter segmenter;
    PixelBuffer flat(640, 360);
    flat.fill(90, 120, 150, 255);
    for (int i = 0; i < 3; ++i) {
        const std::optional<PersonMask> mask = segmenter.personMask(flat, MediaTime::fromSeconds(i / 30.0));
        ASSERT_TRUE(mask.has_value());
        EXPECT_EQ(mask->width, 320);
        EXPECT_EQ(mask->height, 180);
        EXPECT_TRUE(std::all_of(mask->pixels.begin(), mask->pixels.end(), [](uint8_t v) { return v == 0; }));
    }
}

TEST(CascadePersonSegmenter, TracksAppearAfterTwoHitsFollowSmoothlyAndAreHeldForOneSecond) {
    CascadePersonSegmenter segmenter;
    const Rect face(0.45, 0.2, 0.1, 0.18);
    const auto shown = [&segmenter] {
        const PersonMask m = segmenter.drawMatte(160, 90);
        return std::any_of(m.pixels.begin(), m.pixels.end(), [](uint8_t v) { return v > 0; });
    };
    struct Step {
        double t;
        bool detected;
        bool shown;
    };
    const Step steps[] = {
        {0.000, true, false},  // one sighting is no person yet (detector noise)
        {0.033, true, true},   // a second one is
        {0.500, false, true},  // held while missed…
        {1.033, false, true},  // …for up to one second after the last sighting
        {1.040, false, false}, // then gone
        {1.100, true, false},  // and it takes two sightings again
        {1.133, true, true},
    };
    for (const Step& s : steps) {
        segmenter.updateTracks(s.detected ? std::vector<Rect>{face} : std::vector<Rect>{}, s.t);
        EXPECT_EQ(shown(), s.shown) << "at " << s.t;
    }

    // A detection that jumps moves the tracked face only part of the way (no jitter), and one far away
    // is another person.
    segmenter.updateTracks({face.offsetBy(0.04, 0)}, 1.166);
    ASSERT_EQ(segmenter.tracks().size(), 1u);
    const double x = segmenter.tracks().front().face.minX();
    EXPECT_GT(x, 0.45 + 0.001);
    EXPECT_LT(x, 0.49 - 0.001);
    segmenter.updateTracks({face, face.offsetBy(-0.4, 0)}, 1.2);
    EXPECT_EQ(segmenter.tracks().size(), 2u);
    // Time running backwards (a new stream) starts over.
    segmenter.updateTracks({}, 0.1);
    EXPECT_TRUE(segmenter.tracks().empty());
}

TEST(CascadePersonSegmenter, MatteIsHeadAndShouldersDownToTheBottom) {
    CascadePersonSegmenter segmenter;
    const Rect face(0.45, 0.2, 0.1, 0.1 * 16 / 9); // square in pixels: 32×32 of 320×180
    segmenter.updateTracks({face}, 0);
    segmenter.updateTracks({face}, 0.03);
    const PersonMask m = segmenter.drawMatte(320, 180);
    const auto at = [&m](int x, int y) { return static_cast<int>(m.row(y)[x]); };
    EXPECT_EQ(at(160, 52), 255);  // face centre
    EXPECT_EQ(at(160, 30), 255);  // forehead and hair above the detection
    EXPECT_EQ(at(160, 179), 255); // torso at the bottom
    EXPECT_EQ(at(120, 170), 255); // shoulders wider than the head
    EXPECT_EQ(at(200, 170), 255);
    EXPECT_EQ(at(110, 40), 0); // beside the head
    EXPECT_EQ(at(210, 40), 0);
    EXPECT_EQ(at(5, 175), 0); // beyond the shoulders
    EXPECT_EQ(at(315, 175), 0);
    EXPECT_EQ(at(160, 2), 0); // above the head
}

TEST(CascadePersonSegmenter, MissingDetectorFilesAreNamed) {
    try {
        CascadePersonSegmenter segmenter("/nonexistent/opencv4");
        FAIL() << "made a segmenter without detector files";
    } catch (const PlatformError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/nonexistent/opencv4/lbpcascades/lbpcascade_frontalface.xml"));
        EXPECT_THAT(e.what(), HasSubstr("opencv-data"));
    }
}

} // namespace qv
