#include "capture/LineJournal.h"
#include "model/SessionJournal.h"

#include "tests/support/MediaProbe.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv {

namespace {

using namespace std::chrono_literals;
using test::TemporaryFolder;

} // namespace

// Lines reach the file on the timer without anyone flushing, appended after what is there.
TEST(LineJournal, TheTimerWritesGatheredLinesToTheEnd) {
    TemporaryFolder folder;
    const auto file = folder.path() / "cursor.jsonl";
    LineJournal journal(file, {}, 20ms);
    journal.append(R"({"t":0.1})");
    journal.append(R"({"t":0.2})");
    // The timer may write the first line alone (a busy machine can hold the test between the two appends);
    // both are in the file by the next time it fires.
    const std::string both = "{\"t\":0.1}\n{\"t\":0.2}\n";
    for (int i = 0; i < 500 && test::readTextFile(file) != both; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(test::readTextFile(file), both);
    journal.append(R"({"t":0.3})");
    journal.close();
    EXPECT_EQ(test::readTextFile(file), "{\"t\":0.1}\n{\"t\":0.2}\n{\"t\":0.3}\n");
    journal.remove();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A journal whose file was deleted stops, tells why once, and drops later lines.
TEST(LineJournal, AFileRemovedWhileWritingIsReportedOnce) {
    TemporaryFolder folder;
    const auto file = folder.path() / "input.jsonl";
    std::vector<std::string> reasons;
    LineJournal journal(
        file, [&](const std::string& reason) { reasons.push_back(reason); }, 1h);
    journal.append("{}");
    ASSERT_TRUE(journal.flush());
    std::filesystem::remove(file);
    journal.append("{}");
    EXPECT_FALSE(journal.flush());
    journal.append("{}");
    EXPECT_FALSE(journal.flush());
    EXPECT_TRUE(journal.hasFailed());
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "the file was removed while it was being written");
}

// A killed recorder may leave a cut-off last line: every whole object line is read, the rest skipped.
TEST(LineJournal, ReadingSkipsCutOffAndForeignLines) {
    TemporaryFolder folder;
    const auto file = folder.path() / "cursor.jsonl";
    std::ofstream(file) << "{\"t\":1}\n\n[1,2]\n{\"t\":2}\n{\"t\":3,\"x\":0.";
    const Json lines = readJsonLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["t"], 1);
    EXPECT_EQ(lines[1]["t"], 2);
    EXPECT_THROW(readJsonLines(folder.path() / "missing.jsonl"), std::filesystem::filesystem_error);
}

} // namespace qv
