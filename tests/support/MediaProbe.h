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

// The path of the built tool `name` ("qv-record"): under $QV_BUILD_DIR/tools, else this build's.
std::string toolPath(const std::string& name);

// Quotes a path or argument for the shell.
std::string shellQuote(const std::string& text);

// ffprobe's JSON view of a file: "format" and "streams" (with -show_format -show_streams). Empty
// object when ffprobe cannot read the file.
nlohmann::json probeMedia(const std::filesystem::path& file);

// Presentation times (seconds) of the packets of the first video or audio stream, in file order, and
// whether each is a key frame.
struct ProbedPacket {
    double pts = 0;
    bool key = false;
};
std::vector<ProbedPacket> probePackets(const std::filesystem::path& file,
                                       const std::string& streamType = "v");

// Decodes every frame of the first video stream with ffmpeg into raw bytes of `pixelFormat`
// ("yuv420p", "bgra", "rgb24" …) at the file's size; frames are concatenated.
std::vector<uint8_t> decodeRawVideo(const std::filesystem::path& file, const std::string& pixelFormat,
                                    const std::string& extraFilters = "");

// Decodes the first audio stream into interleaved 32-bit float at its own rate and channel count.
std::vector<float> decodeRawAudio(const std::filesystem::path& file);

} // namespace qv::test
