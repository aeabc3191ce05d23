// Every text element of the program's views shows its text as plain text: a text that comes from
// outside (a web application's refusal, a device or window name, a file name) must never be laid out as
// markup, which could fetch addresses or fill the window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PlainText, EveryTextElementOfTheViewsIsPlainText) {
    // A Text element opens on a line of its own; its first property says how its text is shown.
    const std::regex opening(R"(^\s*(\w+:\s*)?Text\s*\{\s*$)");
    int elements = 0;
    for (const char* folder : {"app", "controls", "recorder_ui", "editor_ui"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".qml") {
                continue;
            }
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!std::regex_match(lines[i], opening)) {
                    continue;
                }
                ++elements;
                const bool plain = i + 1 < lines.size() &&
                                   lines[i + 1].find("textFormat: Text.PlainText") != std::string::npos;
                EXPECT_TRUE(plain) << entry.path().string() << ":" << i + 1;
            }
        }
    }
    EXPECT_GT(elements, 50) << "the views were not found";
}

} // namespace
} // namespace qv
