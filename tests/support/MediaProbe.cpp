#include "MediaProbe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

double probedNumber(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        return std::nan("");
    }
    const auto& value = object[key];
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

double probedDuration(const std::filesystem::path& file) {
    const auto info = probeMedia(file);
    return info.contains("format") ? probedNumber(info["format"], "duration") : std::nan("");
}

std::filesystem::path printedFolder(std::string out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    const auto newline = out.rfind('\n');
    return out.substr(newline == std::string::npos ? 0 : newline + 1);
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

std::vector<PlacedPacket> probePlacedPackets(const std::filesystem::path& file,
                                             const std::string& streamType) {
    const auto out = runCommand("ffprobe -v error -of json -select_streams " + streamType +
                                ":0 -show_entries packet=pts_time,duration_time,pos,size " +
                                shellQuote(file.string()) + " 2>/dev/null");
    std::vector<PlacedPacket> packets;
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (!json.is_object() || !json.contains("packets")) {
        return packets;
    }
    for (const auto& p : json["packets"]) {
        PlacedPacket packet;
        packet.pts = std::stod(p.value("pts_time", "0"));
        packet.duration = std::stod(p.value("duration_time", "0"));
        packet.pos = std::stoll(p.value("pos", "-1"));
        packet.size = std::stoll(p.value("size", "0"));
        packets.push_back(packet);
    }
    return packets;
}

WholePackets wholePacketsWithin(const std::vector<PlacedPacket>& packets, int64_t length) {
    WholePackets whole;
    for (size_t i = 0; i < packets.size(); ++i) {
        const PlacedPacket& packet = packets[i];
        if (packet.pos < 0 || packet.pos + packet.size > length) {
            break;
        }
        ++whole.count;
        // A sample lasts until the next one begins (the file's index says so); the last one as it says.
        const double end = i + 1 < packets.size() ? packets[i + 1].pts : packet.pts + packet.duration;
        whole.end = std::max(whole.end, end);
        whole.lastPts = std::max(whole.lastPts, packet.pts);
    }
    return whole;
}

std::vector<FileBox> topLevelBoxes(const std::filesystem::path& file) {
    std::vector<FileBox> boxes;
    std::ifstream in(file, std::ios::binary);
    int64_t offset = 0;
    for (;;) {
        in.seekg(offset);
        unsigned char header[16];
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            return boxes;
        }
        int64_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size = (size << 8) | header[i];
        }
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) {
                return boxes;
            }
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = (size << 8) | header[i];
            }
        }
        if (size < 8) {
            return boxes;
        }
        boxes.push_back({std::string(reinterpret_cast<char*>(header) + 4, 4), offset, size});
        offset += size;
    }
}

void copyCutAt(const std::filesystem::path& file, const std::filesystem::path& copy, int64_t length) {
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(copy, static_cast<uintmax_t>(length));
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
