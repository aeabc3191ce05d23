#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qv {

namespace {

constexpr int kOff = -1;

int thresholdFromEnvironment() {
    const char* value = std::getenv("QUORVANE_LOG");
    const std::string text = value ? value : "";
    if (text == "error") {
        return static_cast<int>(LogLevel::error);
    }
    if (text == "warning") {
        return static_cast<int>(LogLevel::warning);
    }
    if (text == "info") {
        return static_cast<int>(LogLevel::info);
    }
    if (text == "debug") {
        return static_cast<int>(LogLevel::debug);
    }
    return kOff;
}

std::atomic<int>& threshold() {
    static std::atomic<int> value{thresholdFromEnvironment()};
    return value;
}

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

LogSink& sink() {
    static LogSink current;
    return current;
}

} // namespace

bool logEnabled(LogLevel level) {
    return static_cast<int>(level) <= threshold().load(std::memory_order_relaxed);
}

void logMessage(LogLevel level, std::string_view category, std::string_view text) {
    if (!logEnabled(level)) {
        return;
    }
    std::lock_guard guard(sinkLock());
    if (sink()) {
        sink()(level, category, text);
        return;
    }
    std::string line = "quorvane: ";
    line.append(category).append(": ").append(text).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void setLogThreshold(std::optional<LogLevel> level) {
    threshold().store(level ? static_cast<int>(*level) : kOff);
}

void setLogSink(LogSink newSink) {
    std::lock_guard guard(sinkLock());
    sink() = std::move(newSink);
}

} // namespace qv
