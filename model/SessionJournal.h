#pragma once

#include "model/Json.h"

#include <filesystem>

namespace qv {

// While recording, the pointer and input recorders append each sample or event as one compact JSON line
// to a journal beside the file they write at stop ("cursor.json", "input.json"). A clean stop deletes
// the journal; a recording that was killed leaves it, and readers rebuild the missing file from it.
inline constexpr char kCursorJournalFileName[] = "cursor.jsonl";
inline constexpr char kInputJournalFileName[] = "input.jsonl";

// The lines of a journal as one JSON array, in order. A line that does not parse as a JSON object (the
// cut-off last line of a killed process) is skipped. Throws std::filesystem::filesystem_error when the
// file cannot be read (also when it is no regular file, or larger than maxJsonFileBytes).
Json readJsonLines(const std::filesystem::path& path);

} // namespace qv
