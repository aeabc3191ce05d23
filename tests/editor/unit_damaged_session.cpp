// Session folders damaged on purpose: files nested beyond reason, far too large, or no file at all (a
// FIFO, a device) in a session file's place. The readers fall back as they do for any unreadable file,
// within a bounded time and memory; the editor's metadata updates leave such a file as it is.

#include "editor/SessionMetadataStore.h"
#include "export/SessionFolderReader.h"
#include "media/MediaAsset.h"
#include "model/JsonDepth.h"
#include "model/JsonFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string nested(int depth, bool objects) {
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * 6 + 16);
    for (int i = 0; i < depth; ++i) {
        text += objects ? "{\"a\":" : "[";
    }
    text += "1";
    for (int i = 0; i < depth; ++i) {
        text += objects ? "}" : "]";
    }
    return text;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The process's peak resident size in KiB since the last reset.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(JsonDepth, NestingIsBoundedOnReading) {
    for (const bool objects : {false, true}) {
        EXPECT_NO_THROW(json::parse(nested(json::maxDepth, objects)));
        EXPECT_THROW(json::parse(nested(json::maxDepth + 1, objects)), JsonDepthError);
        EXPECT_THROW(json::parse(nested(100000, objects)), JsonDepthError);
    }
    // Malformed text is still told as such, whatever its depth.
    EXPECT_THROW(json::parse("[[[1]]"), JsonError);
}

struct DamageCase {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> damage;
};

// Each damaged file, with every reader of the folder and an edit stored in "metadata.json".
TEST(DamagedSessionFolder, ReadersFallBackWithinBoundsAndNothingIsRewritten) {
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    const auto device = [](const char* node) {
        return [node](const fs::path& path) { fs::create_symlink(node, path); };
    };
    const auto sparse = [](const fs::path& path) {
        // 300 MiB that take no room on the disk, and would take it all in memory.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(300) << 20), 0);
        ::close(fd);
    };
    const DamageCase cases[] = {
        {"metadata nested 100,000 deep", "metadata.json",
         [](const fs::path& p) {
             writeText(p, "{\"fps\":30,\"timelineEdit\":" + nested(100000, false) + "}");
         }},
        {"metadata nested 10,000 deep", "metadata.json",
         [](const fs::path& p) { writeText(p, "{\"fps\":30,\"x\":" + nested(10000, true) + "}"); }},
        {"metadata as a FIFO", "metadata.json", fifo},
        {"metadata as a device", "metadata.json", device("/dev/zero")},
        {"metadata of 300 MiB", "metadata.json", sparse},
        {"pointer samples as a FIFO", "cursor.json", fifo},
        {"pointer samples as a device", "cursor.json", device("/dev/urandom")},
        {"pointer samples of 300 MiB", "cursor.json", sparse},
        {"pointer journal as a FIFO", "cursor.jsonl", fifo},
        {"input as a device", "input.json", device("/dev/zero")},
        {"input nested 100,000 deep", "input.json",
         [](const fs::path& p) { writeText(p, nested(100000, false)); }},
        {"zoom regions nested 100,000 deep", "zoom.json",
         [](const fs::path& p) { writeText(p, nested(100000, false)); }},
        {"camera recording as a FIFO", "webcam.mp4", fifo},
        {"screen recording as a FIFO", "display.mov", fifo},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder("damaged-session");
        const fs::path session = folder.path();
        const fs::path damaged = session / c.file;
        if (std::string(c.file) != "metadata.json") {
            writeText(session / "metadata.json", R"({"fps": 30, "width": 640, "height": 360})");
        }
        c.damage(damaged);
        const auto before = fs::symlink_status(damaged).type();
        const std::uintmax_t sizeBefore = before == fs::file_type::regular ? fs::file_size(damaged) : 0;

        resetPeak();
        const long peakBefore = peakKiB();
        auto reading = std::async(std::launch::async, [&] {
            const SessionFolderReader reader(session);
            const auto edit = reader.loadTimelineEdit(10);
            EXPECT_TRUE(edit.has_value());
            EXPECT_GT(reader.loadFrameRate(std::nullopt).timescale, 0);
            reader.loadCaptureSize({1920, 1080});
            reader.loadWebcamOverlayEnabled();
            reader.loadWebcamOverlayLayout();
            EXPECT_FALSE(reader.hasCompanionMedia());
            reader.readCursorSamples();
            reader.readInput();
            reader.loadCursorInputAndZoom(edit, 10);
            reader.detectAutoZoomRanges();
            EXPECT_FALSE(MediaAsset::openIfReadable(session / "display.mov").has_value());

            ClipTimelineEdit cut = *ClipTimelineEdit::identity(10);
            cut.keptRanges = {{0, 4, 1}, {6, 4, 1}};
            return SessionMetadataStore(session).persistTimelineEdit(cut, 10);
        });
        if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Hung on a FIFO: a writer that comes and goes lets the reader go on, so the test can end.
            const int writer = ::open(damaged.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the readers did not end";
            if (writer >= 0) {
                ::close(writer);
            }
        }
        const bool stored = reading.get();
        EXPECT_LT(peakKiB() - peakBefore, 64 * 1024)
            << "memory grew by " << (peakKiB() - peakBefore) << " KiB";

        // The damaged file is as it was: "metadata.json" is not replaced by the editor's update.
        EXPECT_EQ(fs::symlink_status(damaged).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(damaged), sizeBefore);
        }
        EXPECT_EQ(stored, std::string(c.file) != "metadata.json");
    }
}

} // namespace
} // namespace qv
