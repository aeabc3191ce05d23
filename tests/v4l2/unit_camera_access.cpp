// Whether the video nodes open, probed in a folder of stand-in nodes: a node this user may not open
// counts as a refusal, whatever kind of file it is.

#include "v4l2/CameraAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

class CameraAccessProbe : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qv-camera-access-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
    }
    void TearDown() override { fs::remove_all(folder); }

    void node(const std::string& name, mode_t mode) {
        const fs::path path = folder / name;
        std::ofstream(path) << "not a camera";
        ::chmod(path.c_str(), mode);
    }

    // The probe as an unprivileged user sees it (root opens every file whatever its mode): run in a
    // child that gives up root first. Returns refused * 10 + opened capture nodes, or -1.
    int probeAsNobody() {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(255);
            }
            const CameraAccess access = CameraAccess::probe(folder.string());
            ::_exit(static_cast<int>(access.refusedNodes.size() * 10 + access.captureNodes.size()));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
};

TEST_F(CameraAccessProbe, NoVideoNodeIsNoDenial) {
    node("audio0", 0600);
    node("videoX", 0000);
    const CameraAccess access = CameraAccess::probe(folder.string());
    EXPECT_TRUE(access.captureNodes.empty());
    EXPECT_TRUE(access.refusedNodes.empty());
    EXPECT_FALSE(access.isDenied());
}

TEST_F(CameraAccessProbe, NodesThatRefuseByModeAreADenial) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the refusal is arranged for an unprivileged child of root";
    }
    node("video0", 0000);
    node("video1", 0600); // owned by root: refused to others as well
    EXPECT_EQ(probeAsNobody(), 20);
    // Readable by everyone, but no capture device: neither a camera nor a refusal.
    ::chmod((folder / "video0").c_str(), 0666);
    ::chmod((folder / "video1").c_str(), 0666);
    EXPECT_EQ(probeAsNobody(), 0);
}

TEST_F(CameraAccessProbe, ARefusalIsReportedByNodePath) {
    node("video3", 0000);
    if (::geteuid() == 0) {
        // Root is never refused by mode.
        EXPECT_TRUE(CameraAccess::probe(folder.string()).refusedNodes.empty());
        return;
    }
    const CameraAccess access = CameraAccess::probe(folder.string());
    ASSERT_EQ(access.refusedNodes.size(), 1u);
    EXPECT_EQ(access.refusedNodes.front(), (folder / "video3").string());
    EXPECT_TRUE(access.isDenied());
}

} // namespace
} // namespace qv
