#include "model/JsonFileWriter.h"

#include "tests/support/MediaProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

using ::testing::HasSubstr;

} // namespace

TEST(QvRecordWebcam, RecordsTheSyntheticCameraBesideTheScreen) {
    test::TemporaryFolder root("qv-record-webcam");
    int status = 0;
    std::string out =
        test::runCommand(test::toolPath("qv-record") + " --root " + test::shellQuote(root.path().string()) +
                             " --seconds 2 --camera synthetic 2>&1",
                         &status);
    ASSERT_EQ(status, 0) << out;
    const std::filesystem::path session = test::printedFolder(out);
    ASSERT_TRUE(std::filesystem::is_directory(session)) << out;

    const auto webcam = test::probeMedia(session / "webcam.mp4");
    ASSERT_TRUE(webcam.contains("streams")) << "no readable webcam.mp4";
    EXPECT_EQ(webcam["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(webcam["streams"][0]["width"], 1280);
    EXPECT_EQ(webcam["streams"][0]["height"], 720);
    const double webcamSeconds = test::probedNumber(webcam["format"], "duration");
    const double displaySeconds =
        test::probedNumber(test::probeMedia(session / "display.mov")["format"], "duration");
    EXPECT_GT(webcamSeconds, 1.2);
    // The camera ran long before the start, but the webcam file begins with the recording, not earlier.
    EXPECT_LT(webcamSeconds, displaySeconds + 0.15);

    const Json metadata = readJsonFile(session / "metadata.json");
    EXPECT_EQ(metadata["webcam"], true);
    ASSERT_TRUE(metadata.contains("webcamOverlay"));
    EXPECT_EQ(metadata["webcamOverlay"]["mirrored"], true);
}

TEST(QvRecordWebcam, ACameraThatCannotBeUsedFailsTheStartWithTheReason) {
    test::TemporaryFolder root("qv-record-webcam");
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"--camera /dev/video97", "Quorvane couldn't start recording. There is no camera at /dev/video97."},
        {"--camera synthetic --segmentation-model /nonexistent/person.onnx",
         "Quorvane couldn't start recording. There is no segmentation model at /nonexistent/person.onnx."},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string out = test::runCommand(test::toolPath("qv-record") + " --root " +
                                                     test::shellQuote(root.path().string()) +
                                                     " --seconds 1 " + c.arguments + " 2>&1",
                                                 &status);
        EXPECT_NE(status, 0) << c.arguments;
        EXPECT_THAT(out, HasSubstr(c.message));
    }
    // Nothing was recorded: the camera is checked before the session folder is made.
    EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

} // namespace qv
