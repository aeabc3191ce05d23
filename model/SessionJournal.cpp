#include "model/SessionJournal.h"

#include "model/JsonFileWriter.h"

#include <string>
#include <string_view>

namespace qv {

Json readJsonLines(const std::filesystem::path& path) {
    const std::string text = readRegularFile(path, maxJsonFileBytes);
    Json lines = Json::array();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        try {
            Json value = json::parse(line);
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
