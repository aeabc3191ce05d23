#include "MediaFixtures.h"

#include "BuildCache.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace qv::test {

void runFfmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
}

std::vector<std::filesystem::path> shareTemporaries(const std::filesystem::path& session) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(session, ec)) {
        if (entry.path().filename().string().rfind("display.share.", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("couldn't write " + path.string());
    }
}

void makeColourVideo(const std::filesystem::path& path, const std::string& colours, int fps,
                     const std::string& size, const std::string& extra) {
    std::ostringstream inputs, filter;
    int n = 0;
    std::stringstream list(colours);
    std::string colour;
    while (std::getline(list, colour, ',')) {
        inputs << "-f lavfi -i color=c=" << colour << ":s=" << size << ":r=" << fps << ":d=1 ";
        filter << "[" << n << ":v]";
        ++n;
    }
    filter << "concat=n=" << n << ":v=1:a=0[v]";
    runFfmpeg(inputs.str() + "-filter_complex \"" + filter.str() +
              "\" -map \"[v]\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 "
              "-color_primaries bt709 -color_trc bt709 " +
              extra + " \"" + path.string() + "\"");
}

void makeTone(const std::filesystem::path& path, double frequency, double seconds, double amplitude) {
    std::ostringstream args;
    args << "-f lavfi -i \"sine=frequency=" << frequency << ":sample_rate=48000:duration=" << seconds
         << "\" -af volume=" << amplitude * 8 << " -c:a aac -b:a 128k \"" << path.string() << "\"";
    runFfmpeg(args.str());
}

void makeSession(const std::filesystem::path& folder, const std::string& options) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    const std::string source = root && *root ? root : QV_SOURCE_DIR;
    const std::filesystem::path script = source + "/tests/fixtures/make-session";
    // The script writes the same bytes for the same arguments, so one session per script text and options
    // serves every test process of the build.
    const std::filesystem::path made =
        cachedFolder("session", fileDigest(script) + " " + options, [&](const std::filesystem::path& into) {
            const std::string command =
                "\"" + script.string() + "\" " + options + " \"" + into.string() + "\"";
            if (std::system(command.c_str()) != 0) {
                throw std::runtime_error("make-session failed: " + command);
            }
            return true;
        });
    std::filesystem::create_directories(folder);
    if (!std::filesystem::is_empty(folder)) {
        throw std::runtime_error("make-session: '" + folder.string() + "' is not empty");
    }
    std::filesystem::copy(made, folder, std::filesystem::copy_options::recursive);
}

} // namespace qv::test
