#pragma once

#include "model/Json.h"

#include <filesystem>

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

// Reads and parses a whole JSON file. Throws std::filesystem::filesystem_error when it cannot be read
// and JsonError when it is not valid JSON.
Json readJsonFile(const std::filesystem::path& path);

} // namespace qv
