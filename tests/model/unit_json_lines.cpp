#include "model/JsonFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

class JsonLinesTest : public ::testing::Test {
protected:
    test::TemporaryFolder m_scratch{"qv-json-lines"};
    fs::path m_folder = m_scratch.path();
};

TEST_F(JsonLinesTest, AppendsCompactSortedLinesAndKeepsWhatWasThere) {
    const fs::path file = m_folder / "lines.json";
    JsonFileWriter::appendLine(file, Json{{"b", 1}, {"a", "x"}});
    EXPECT_EQ(test::readTextFile(file), "{\"a\":\"x\",\"b\":1}\n");
    JsonFileWriter::appendLine(file, Json{{"c", true}});
    EXPECT_EQ(test::readTextFile(file), "{\"a\":\"x\",\"b\":1}\n{\"c\":true}\n");

    // A last line without its line feed (written by someone else) stays a line of its own.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"old\":1}";
    JsonFileWriter::appendLine(file, Json{{"new", 2}});
    EXPECT_EQ(test::readTextFile(file), "{\"old\":1}\n{\"new\":2}\n");
}

TEST_F(JsonLinesTest, FailureLeavesTheFileAsItWas) {
    const fs::path file = m_folder / "lines.json";
    JsonFileWriter::appendLine(file, Json{{"a", 1}});
    EXPECT_THROW(JsonFileWriter::appendLine(file, Json{{"bad", std::nan("")}}), JsonError);
    EXPECT_THROW(JsonFileWriter::appendLine(m_folder / "missing" / "x.json", Json{{"a", 1}}),
                 fs::filesystem_error);
    EXPECT_EQ(test::readTextFile(file), "{\"a\":1}\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

} // namespace
} // namespace qv
