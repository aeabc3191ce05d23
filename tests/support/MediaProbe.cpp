#include "MediaProbe.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>

namespace qv::test {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string toolPath(const std::string& name) {
    const char* build = std::getenv("QV_BUILD_DIR");
    return std::string(build && *build ? build : QV_TEST_BUILD_DIR) + "/tools/" + name;
}

std::string runCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) {
            *status = -1;
        }
        return output;
    }
    std::array<char, 65536> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), n);
    }
    const int rc = pclose(pipe);
    if (status) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return output;
}

nlohmann::json probeMedia(const std::filesystem::path& file) {
    int status = 0;
    const auto out = runCommand("ffprobe -v error -of json -show_format -show_streams " +
                                    shellQuote(file.string()) + " 2>/dev/null",
                                &status);
    if (status != 0) {
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(out, nullptr, false);
}

std::vector<ProbedPacket> probePackets(const std::filesystem::path& file, const std::string& streamType) {
    const auto out =
        runCommand("ffprobe -v error -of json -select_streams " + streamType +
                   ":0 -show_entries packet=pts_time,flags " + shellQuote(file.string()) + " 2>/dev/null");
    std::vector<ProbedPacket> packets;
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (!json.is_object() || !json.contains("packets")) {
        return packets;
    }
    for (const auto& p : json["packets"]) {
        ProbedPacket packet;
        packet.pts = std::stod(p.value("pts_time", "0"));
        packet.key = p.value("flags", "").find('K') != std::string::npos;
        packets.push_back(packet);
    }
    return packets;
}

std::vector<uint8_t> decodeRawVideo(const std::filesystem::path& file, const std::string& pixelFormat,
                                    const std::string& extraFilters) {
    const std::string filters = extraFilters.empty() ? "" : " -vf " + shellQuote(extraFilters);
    const auto out = runCommand("ffmpeg -v error -i " + shellQuote(file.string()) + filters +
                                " -f rawvideo -pix_fmt " + pixelFormat + " - 2>/dev/null");
    return {out.begin(), out.end()};
}

std::vector<float> decodeRawAudio(const std::filesystem::path& file) {
    const auto out =
        runCommand("ffmpeg -v error -i " + shellQuote(file.string()) + " -f f32le - 2>/dev/null");
    std::vector<float> samples(out.size() / sizeof(float));
    std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace qv::test
