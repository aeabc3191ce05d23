#pragma once

// Argument parsing and settings loading shared by the command-line drivers.

#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace qv::tools {

// The whole of `text` as a finite number, else none.
inline std::optional<double> parseFiniteNumber(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "WxH" with both sides from 1 to 16384, else none.
inline std::optional<std::pair<int, int>> parsePixelSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    int w = 0;
    int h = 0;
    const char* begin = text.data();
    const auto a = std::from_chars(begin, begin + x, w);
    const auto b = std::from_chars(begin + x + 1, begin + text.size(), h);
    if (a.ec != std::errc() || a.ptr != begin + x || b.ec != std::errc() || b.ptr != begin + text.size() ||
        w < 1 || h < 1 || w > 16384 || h > 16384) {
        return std::nullopt;
    }
    return std::pair{w, h};
}

// Reads the build settings in `file` into `configuration`. On failure prints "TOOL: FILE: reason" to
// standard error and returns false, leaving `configuration` as it was.
inline bool readBuildConfiguration(const char* tool, const std::filesystem::path& file,
                                   SessionBuildConfiguration& configuration) {
    try {
        configuration = SessionBuildConfiguration::fromJson(readJsonFile(file));
        return true;
    } catch (const std::exception& error) {
        std::cerr << tool << ": " << file.string() << ": " << error.what() << "\n";
        return false;
    }
}

} // namespace qv::tools
