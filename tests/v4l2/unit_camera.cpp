#include "platform/PlatformError.h"
#include "v4l2/CameraDevice.h"
#include "v4l2/CameraFormat.h"
#include "v4l2/CameraSession.h"
#include "v4l2/V4l2CameraSource.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {

using ::testing::HasSubstr;

TEST(CameraFormat, PrefersRealTimeMjpegAt720pThen1080p) {
    using F = CameraPixelFormat;
    struct Case {
        const char* what;
        std::vector<CameraFormatOption> offered;
        CameraFormatOption expected;
    };
    const Case cases[] = {
        {"MJPEG 720p beats raw YUYV at the same size",
         {{F::YUYV, 1280, 720, 10}, {F::MJPEG, 1280, 720, 30}, {F::MJPEG, 640, 480, 30}},
         {F::MJPEG, 1280, 720, 30}},
        {"1080p when there is no 720p",
         {{F::YUYV, 640, 480, 30}, {F::MJPEG, 1920, 1080, 30}, {F::MJPEG, 320, 240, 30}},
         {F::MJPEG, 1920, 1080, 30}},
        {"a YUYV 720p that drops to a few frames per second loses to 640×480 at full rate",
         {{F::YUYV, 1280, 720, 7.5}, {F::YUYV, 640, 480, 30}},
         {F::YUYV, 640, 480, 30}},
        {"YUYV 720p at full rate (USB 3, built-in cameras) is fine",
         {{F::YUYV, 1280, 720, 30}, {F::YUYV, 640, 480, 30}},
         {F::YUYV, 1280, 720, 30}},
        {"below full HD the larger size wins; above it the smaller",
         {{F::MJPEG, 3840, 2160, 30},
          {F::MJPEG, 2560, 1440, 30},
          {F::MJPEG, 800, 600, 30},
          {F::MJPEG, 640, 480, 30}},
         {F::MJPEG, 800, 600, 30}},
        {"only modes too large",
         {{F::MJPEG, 3840, 2160, 30}, {F::MJPEG, 2560, 1440, 30}},
         {F::MJPEG, 2560, 1440, 30}},
        {"a rate the device does not state counts as real time; the faster of equal modes wins",
         {{F::MJPEG, 1280, 720, 0}, {F::MJPEG, 1280, 720, 60}, {F::YUYV, 1280, 720, 60}},
         {F::MJPEG, 1280, 720, 60}},
        {"all slow: still the preferred size",
         {{F::YUYV, 1920, 1080, 5}, {F::YUYV, 1280, 720, 10}},
         {F::YUYV, 1280, 720, 10}},
    };
    for (const Case& c : cases) {
        const auto chosen = chooseCameraFormat(c.offered);
        ASSERT_TRUE(chosen.has_value()) << c.what;
        EXPECT_EQ(*chosen, c.expected) << c.what;
    }
    EXPECT_FALSE(chooseCameraFormat({}).has_value());
    EXPECT_FALSE(chooseCameraFormat({{F::MJPEG, 0, 0, 30}}).has_value());
}

TEST(V4l2Camera, NamesWhyADeviceCannotBeUsed) {
    test::TemporaryFolder folder("qv-camera");
    const std::filesystem::path plainFile = folder.path() / "video0";
    test::writeTextFile(plainFile, "not a device");
    struct Case {
        std::string device;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/video97", "There is no camera at /dev/video97."},
        {"/dev/null", "/dev/null is not a camera (it is no V4L2 device)."},
        {plainFile.string(), plainFile.string() + " is not a camera (it is no V4L2 device)."},
    };
    for (const Case& c : cases) {
        try {
            V4l2CameraSource source(c.device);
            ADD_FAILURE() << c.device << " opened";
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The session's front door passes the same error on.
        try {
            CameraSession::open(c.device);
            ADD_FAILURE() << c.device << " opened";
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_THROW(CameraSession::open(""), PlatformError);
}

TEST(V4l2Camera, ListingLeavesOutWhatIsNoCaptureDevice) {
    // This machine may have no camera at all; whatever is listed must be a /dev/videoN node with a name.
    for (const CameraDevice& device : listCameraDevices()) {
        EXPECT_THAT(device.path, HasSubstr("/dev/video"));
        EXPECT_FALSE(device.name.empty());
    }
}

} // namespace qv
