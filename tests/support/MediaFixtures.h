#pragma once

#include "TemporaryFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// Runs the ffmpeg command-line tool with `arguments` (quiet, overwriting); throws std::runtime_error
// with the command when it fails.
void runFfmpeg(const std::string& arguments);

// The temporary files of share exports ("display.share.<unique>.mp4") in a session folder.
std::vector<std::filesystem::path> shareTemporaries(const std::filesystem::path& session);

// Writes `text` to `path`, replacing it.
void writeTextFile(const std::filesystem::path& path, const std::string& text);

// Small media files made with ffmpeg's generators, H.264 (yuv420p) and AAC as the recorders write them.
// A video whose colour changes every second: red, green, blue, … (`colours` in ffmpeg's colour names).
void makeColourVideo(const std::filesystem::path& path, const std::string& colours = "red,green,blue",
                     int fps = 30, const std::string& size = "160x120", const std::string& extra = "");
// A sine tone of `frequency` Hz at `amplitude` (0…1 of full scale), 48 kHz mono AAC.
void makeTone(const std::filesystem::path& path, double frequency, double seconds, double amplitude = 0.5);

// Writes the standard session fixture (tests/fixtures/make-session) into `folder`, which must be empty
// or missing; `options` are passed on ("--no-webcam", "--no-audio", "--seconds N"). The script runs once
// per build folder for each set of options (see BuildCache.h); later calls copy what it wrote.
void makeSession(const std::filesystem::path& folder, const std::string& options = "");

} // namespace qv::test
