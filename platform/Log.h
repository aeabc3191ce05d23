#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace qv {

enum class LogLevel { error = 0, warning = 1, info = 2, debug = 3 };

// The system's diagnostic log, for messages no caller reports itself (the media libraries' own lines).
// Quiet unless asked: a message is written only when its level is at or above the threshold, which comes
// from the environment variable QUORVANE_LOG ("error", "warning", "info" or "debug"; unset, empty, "off"
// or anything else: nothing), read at first use. Lines go to stderr as "quorvane: <category>: <text>".
// Thread-safe; a line is written in one piece.
bool logEnabled(LogLevel level);
void logMessage(LogLevel level, std::string_view category, std::string_view text);

// For tests and embedders: replaces the threshold (none: nothing is written) and where lines go (an empty
// sink restores stderr).
using LogSink = std::function<void(LogLevel level, std::string_view category, std::string_view text)>;
void setLogThreshold(std::optional<LogLevel> threshold);
void setLogSink(LogSink sink);

} // namespace qv
