#pragma once

namespace qv {

// Sends FFmpeg's own messages (for example "moov atom not found" when a file is opened) into our log
// (category "ffmpeg": FFmpeg's errors as errors, warnings as warnings, information as info, everything
// more detailed as debug) instead of straight to stderr, where they appeared before and apart from the
// message the caller reports. Installed once per process by every entry into FFmpeg of this library;
// calling it again does nothing. Thread-safe.
void routeLibraryLogs();

} // namespace qv
