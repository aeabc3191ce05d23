#include "capture/RecordingClock.h"
#include "capture/WebcamRecorder.h"
#include "model/CaptureError.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

namespace qv {

TEST(WebcamRecorder, FrameSizeIsTheCamerasMadeEvenOr640By480) {
    struct Case {
        std::optional<CameraFormat> format;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {CameraFormat{1280, 720, 30, CameraPixelFormat::MJPEG}, {1280, 720}},
        {CameraFormat{1920, 1080, 30, CameraPixelFormat::MJPEG}, {1920, 1080}},
        {CameraFormat{641, 481, 30, CameraPixelFormat::YUYV}, {640, 480}},
        {CameraFormat{0, 0, 0, CameraPixelFormat::YUYV}, {640, 480}},
        {std::nullopt, {640, 480}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebcamRecorder::frameSize(c.format), c.size);
    }
}

TEST(WebcamRecorder, WithoutACameraSessionPrepareFailsBeforeAnyFileExists) {
    test::TemporaryFolder folder("qv-webcam");
    WebcamRecorder recorder;
    try {
        recorder.prepare(folder.path(), std::make_shared<RecordingClock>());
        FAIL() << "prepared without a camera";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::writerFailed);
        EXPECT_EQ(e.text(), "WebcamRecorder: no capture session");
    }
    EXPECT_NE(recorder.blurProcessor(), nullptr); // made before the check, as always
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "webcam.mp4"));
    recorder.stop(); // safe after a failed prepare
    recorder.stop();
}

} // namespace qv
