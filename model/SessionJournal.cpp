#include "model/SessionJournal.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace qv {

Json readJsonLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error(
            "cannot read", path, std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
    Json lines = Json::array();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        try {
            Json value = Json::parse(line);
            if (value.is_object()) {
                lines.push_back(std::move(value));
            }
        } catch (const std::exception&) {
            // A line cut off by the kill, or damaged: the others still count.
        }
    }
    return lines;
}

} // namespace qv
