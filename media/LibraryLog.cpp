#include "media/LibraryLog.h"

#include "platform/Log.h"

#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace qv {

namespace {

LogLevel levelOf(int avLevel) {
    if (avLevel <= AV_LOG_ERROR) {
        return LogLevel::error;
    }
    if (avLevel <= AV_LOG_WARNING) {
        return LogLevel::warning;
    }
    if (avLevel <= AV_LOG_INFO) {
        return LogLevel::info;
    }
    return LogLevel::debug;
}

void forward(void* context, int avLevel, const char* format, va_list arguments) {
    if (avLevel == AV_LOG_QUIET) {
        return;
    }
    const LogLevel level = levelOf(avLevel);
    if (!logEnabled(level)) {
        return;
    }
    // FFmpeg may build one line in several calls: collect per thread until the line ends.
    thread_local int printPrefix = 1;
    thread_local std::string pending;
    char text[1024];
    av_log_format_line2(context, avLevel, format, arguments, text, sizeof text, &printPrefix);
    pending += text;
    std::string::size_type end;
    while ((end = pending.find('\n')) != std::string::npos) {
        if (end > 0) {
            logMessage(level, "ffmpeg", std::string_view(pending).substr(0, end));
        }
        pending.erase(0, end + 1);
    }
}

} // namespace

void routeLibraryLogs() {
    static const bool installed = [] {
        av_log_set_callback(forward);
        return true;
    }();
    (void)installed;
}

} // namespace qv
