// qv-export: makes a session's shareable export, the way the editor's share and save do, headless.
//
//   qv-export SESSION [--settings SETTINGS.json] [--quality Auto|720p|1080p|2K|4K] [--fps 30|60|source]
//
// SETTINGS.json holds the presentation settings as qv-composition reads them (background, canvas ratio,
// padding, cursor, webcam overlay …; without it: no background, original ratio, no webcam overlay);
// --quality and --fps override its export quality and frame rate. The session's stored timeline edit is
// applied. Prints on stdout:
//
//   output PATH          the finished MP4 (in the session's render cache, or a temporary file)
//   thumbnail WxH        the chosen thumbnail's size (a JPEG)
//   cacheHit true|false  whether the file was already in the render cache
//   deleteAfterUse true|false
//
// Progress goes to stderr as lines "progress 0.42"; the last one is "progress 1". On failure one line
// "qv-export: <message>" on stderr and exit status 1; bad arguments exit 2. A session left by a recording
// that did not stop cleanly is exported from what survived; what is missing is said first on stderr, one
// line "qv-export: note: <sentence>" each.

#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"
#include "tools/ToolSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qv;

int usage(const std::string& problem = {}) {
    if (!problem.empty()) {
        std::cerr << "qv-export: " << problem << "\n";
    }
    std::cerr << "usage: qv-export SESSION [--settings SETTINGS.json] [--quality Auto|720p|1080p|2K|4K]\n"
                 "                 [--fps 30|60|source]\n";
    return 2;
}

// The identity of a file (device and inode): a render that misses the cache moves a new file into it,
// so an unchanged identity means the cached file was handed out.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]).rfind("--", 0) == 0) {
        return usage();
    }
    const std::filesystem::path session = argv[1];
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::string> quality;
    std::optional<std::string> fps;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return usage(option + " needs a value");
        }
        const std::string value = argv[i + 1];
        if (option == "--settings" && !settingsFile) {
            settingsFile = value;
        } else if (option == "--quality" && !quality) {
            quality = value;
        } else if (option == "--fps" && !fps) {
            fps = value;
        } else {
            return usage("unknown or repeated argument " + option);
        }
    }

    SessionBuildConfiguration configuration;
    if (settingsFile && !tools::readBuildConfiguration("qv-export", *settingsFile, configuration)) {
        return 2;
    }
    if (quality) {
        const auto preset = fromRawValue<QualityPreset>(*quality);
        if (!preset) {
            return usage("--quality takes Auto, 720p, 1080p, 2K or 4K");
        }
        configuration.exportQuality = *preset;
    }
    if (fps) {
        if (*fps == "30") {
            configuration.exportFrameRate = FrameRate::fps30;
        } else if (*fps == "60") {
            configuration.exportFrameRate = FrameRate::fps60;
        } else if (*fps == "source") {
            configuration.exportFrameRate = std::nullopt;
        } else {
            return usage("--fps takes 30, 60 or source");
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(session, ec)) {
        std::cerr << "qv-export: " << session.string() << " is not a session folder\n";
        return 1;
    }

    try {
        const SessionAssetComposer composer(std::filesystem::absolute(session));
        for (const std::string& note : composer.incompleteRecordingNotes()) {
            std::cerr << "qv-export: note: " << note << "\n";
        }
        // Identities of the files already in the cache, to tell a hit from a fresh render.
        std::map<std::filesystem::path, std::pair<dev_t, ino_t>> before;
        for (const auto& entry :
             std::filesystem::directory_iterator(composer.sessionDirectory() / "render-cache", ec)) {
            if (const auto identity = fileIdentity(entry.path())) {
                before.emplace(entry.path(), *identity);
            }
        }
        std::mutex reportedLock;
        std::vector<double> reported;
        const ShareableExportResult result =
            composer.makeShareableExport(configuration, std::nullopt, [&](double fraction) {
                const std::lock_guard guard(reportedLock);
                reported.push_back(fraction);
                std::fprintf(stderr, "progress %.3g\n", fraction);
            });
        // A hit reports 1.0 once and nothing else (a render or conversion reports at least twice). That
        // also tells a hit on a file another process stored while this one waited for it.
        const std::lock_guard guard(reportedLock);
        const auto kept = before.find(result.videoURL);
        const bool cacheHit = (kept != before.end() && fileIdentity(result.videoURL) == kept->second) ||
                              reported == std::vector<double>{1.0};
        std::cout << "output " << result.videoURL.string() << "\n"
                  << "thumbnail " << result.thumbnail.width << "x" << result.thumbnail.height << "\n"
                  << "cacheHit " << (cacheHit ? "true" : "false") << "\n"
                  << "deleteAfterUse " << (result.shouldDeleteAfterUse ? "true" : "false") << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "qv-export: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
