#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace qv {

// A file's extension without its dot, in lower case ("Clip.MP4" → "mp4"; none → "").
inline std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') {
        ext.erase(0, 1);
    }
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

} // namespace qv
