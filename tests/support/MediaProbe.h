#pragma once

#include "TemporaryFolder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// Runs a shell command and returns its standard output; the exit status goes to `status` when given.
std::string runCommand(const std::string& command, int* status = nullptr);

// The session folder qv-record printed: the last line of its output (trailing line ends ignored).
std::filesystem::path printedFolder(std::string out);

// The path of the built tool `name` ("qv-record"): under $QV_BUILD_DIR/tools, else this build's.
std::string toolPath(const std::string& name);

// Quotes a path or argument for the shell.
std::string shellQuote(const std::string& text);

// ffprobe's JSON view of a file: "format" and "streams" (with -show_format -show_streams). Empty
// object when ffprobe cannot read the file.
nlohmann::json probeMedia(const std::filesystem::path& file);

// A number of ffprobe's JSON ("duration", "bit_rate" …: it writes most as strings); NaN when absent.
double probedNumber(const nlohmann::json& object, const char* key);

// The length of a media file as its container gives it ("format" "duration"); NaN when unreadable.
double probedDuration(const std::filesystem::path& file);

// Presentation times (seconds) of the packets of the first video or audio stream, in file order, and
// whether each is a key frame.
struct ProbedPacket {
    double pts = 0;
    bool key = false;
};
std::vector<ProbedPacket> probePackets(const std::filesystem::path& file,
                                       const std::string& streamType = "v");

// The packets of the first video or audio stream in file order, with where each lies in the file.
struct PlacedPacket {
    double pts = 0;
    double duration = 0;
    int64_t pos = -1;
    int64_t size = 0;
};
std::vector<PlacedPacket> probePlacedPackets(const std::filesystem::path& file,
                                             const std::string& streamType = "v");

// What of a stream survives when its file is cut to `length` bytes: the packets before the first one
// that does not lie whole in the first `length` bytes (of a stream in decode order without reordered
// frames). `end` is where the last of them ends (where the next packet begins, or its time plus its
// duration when it is the last), 0 when there is none.
struct WholePackets {
    size_t count = 0;
    double end = 0;
    double lastPts = 0;
};
WholePackets wholePacketsWithin(const std::vector<PlacedPacket>& packets, int64_t length);

// The top-level boxes of an ISO media file ("ftyp", "moov", "moof", "mdat" …) as their headers declare
// them, in order; a box that runs past the end of the file is listed with its declared size.
struct FileBox {
    std::string type;
    int64_t offset = 0;
    int64_t size = 0;
};
std::vector<FileBox> topLevelBoxes(const std::filesystem::path& file);

// Copies `file` to `copy` and cuts the copy to its first `length` bytes.
void copyCutAt(const std::filesystem::path& file, const std::filesystem::path& copy, int64_t length);

// Decodes every frame of the first video stream with ffmpeg into raw bytes of `pixelFormat`
// ("yuv420p", "bgra", "rgb24" …) at the file's size; frames are concatenated.
std::vector<uint8_t> decodeRawVideo(const std::filesystem::path& file, const std::string& pixelFormat,
                                    const std::string& extraFilters = "");

// Decodes the first audio stream into interleaved 32-bit float at its own rate and channel count.
std::vector<float> decodeRawAudio(const std::filesystem::path& file);

} // namespace qv::test
