// The sound-server probe against the harness's PulseAudio, and against a server address nobody serves.

#include "pulse/SoundServerAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv {
namespace {

TEST(SoundServerAccessProbe, TheHarnessServerAnswers) {
    const SoundServerAccess access = SoundServerAccess::probe();
    EXPECT_EQ(access.status, SoundServerAccess::Status::answers) << access.detail;
}

TEST(SoundServerAccessProbe, AServerThatIsNotThereIsNotAnswering) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/qv-no-pulse-here", 1);
    const SoundServerAccess access = SoundServerAccess::probe();
    if (saved) {
        ::setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    EXPECT_EQ(access.status, SoundServerAccess::Status::notAnswering);
    EXPECT_FALSE(access.detail.empty());
}

} // namespace
} // namespace qv
