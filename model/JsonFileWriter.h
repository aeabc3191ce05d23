#pragma once

#include "model/Json.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

// The one way the system writes a JSON file. The text has sorted keys, pretty (two spaces) or compact as
// asked. It goes to a new temporary file in the same folder, is flushed to disk (fsync), and is renamed
// over `path`; the folder is then synced too. A crash or a failure at any point leaves either the old
// file or the complete new one, never a truncated file, and no temporary file survives a failure.
//
// Failures throw: JsonError when `value` holds a non-finite number (nothing is written), and
// std::filesystem::filesystem_error (with the path and the errno) for any file system failure. The new
// file gets the usual permissions of a newly created file (0666 less the umask). Any thread; callers
// writing the same path concurrently must serialise themselves (the last rename wins).
class JsonFileWriter {
public:
    static void write(const std::filesystem::path& path, const Json& value, json::Style style);

    // Adds `value` as one more compact line (sorted keys, then a line feed) to a JSON-lines file, keeping
    // what the file held. The old text and the new line go to a temporary file renamed over `path` as
    // above, so a crash or failure leaves the file as it was, never a half-written line. A missing file is
    // created; an old text whose last line lacks its line feed gets one first. Throws like `write`.
    static void appendLine(const std::filesystem::path& path, const Json& value);
};

// The most a JSON file of a session is read up to: the pointer and input records of hours of recording
// stay well under it. The files the editor rewrites ("metadata.json", "zoom.json") hold a few kilobytes
// and are read up to `maxSmallJsonFileBytes`.
inline constexpr std::uintmax_t maxJsonFileBytes = std::uintmax_t(256) << 20;
inline constexpr std::uintmax_t maxSmallJsonFileBytes = std::uintmax_t(16) << 20;

// Reads a whole regular file of at most `maxBytes`. Anything else in its place (a FIFO, a device, a
// folder, a socket) is refused without waiting on it, and so is a larger file. Throws
// std::filesystem::filesystem_error (with the path; "not a regular file", "larger than N MiB", or the
// errno of a failed open or read).
std::string readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

// Reads and parses a whole JSON file (through readRegularFile). Throws std::filesystem::filesystem_error
// when it cannot be read and JsonError when it is not valid JSON (JsonDepthError when it nests deeper than
// json::maxDepth, model/JsonDepth.h).
Json readJsonFile(const std::filesystem::path& path, std::uintmax_t maxBytes = maxJsonFileBytes);

} // namespace qv
