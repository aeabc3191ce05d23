// The screen-capture probe against the harness's X server, and against a display that is not there.

#include "x11/ScreenCaptureSupport.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ScreenCaptureSupportProbe, TheHarnessDisplayOffersEverythingCaptureNeeds) {
    const ScreenCaptureSupport support = ScreenCaptureSupport::probe();
    EXPECT_TRUE(support.serverAnswered) << support.serverProblem;
    EXPECT_TRUE(support.missingExtensions.empty());
    EXPECT_GE(support.monitorCount, 1u);
    EXPECT_TRUE(support.isUsable());
}

TEST(ScreenCaptureSupportProbe, ADisplayThatDoesNotAnswerIsNamed) {
    const ScreenCaptureSupport support = ScreenCaptureSupport::probe(":97");
    EXPECT_FALSE(support.serverAnswered);
    EXPECT_FALSE(support.isUsable());
    EXPECT_NE(support.serverProblem.find(":97"), std::string::npos) << support.serverProblem;
}

} // namespace
} // namespace qv
