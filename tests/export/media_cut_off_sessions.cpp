// Recordings that end badly: a file that could not be written to its end (a full disk, a file size limit)
// or a copy of one that stopped short. The recording is exported up to where its pictures end, with the
// sound as far as it goes, and one without a single whole picture says so.
#include "media/MediaAsset.h"
#include "model/Json.h"
#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"

#include "tests/support/BuildCache.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace qv {

namespace {

using test::TemporaryFolder;

std::string tool(const char* name) {
    return test::shellQuote(test::toolPath(name));
}

#ifdef QV_WITH_EDITOR_TOOL
constexpr bool withEditorTool = true;
#else
constexpr bool withEditorTool = false;
#endif

struct ToolRun {
    int status = -1;
    std::string out; // stdout
    std::string err; // stderr
};

ToolRun run(const std::string& command, const std::filesystem::path& scratch) {
    ToolRun r;
    const auto errors = scratch / "stderr.txt";
    r.out = test::runCommand(command + " 2>" + test::shellQuote(errors.string()), &r.status);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

// Keeps a run's status and output beside what it made, for the processes that reuse it.
void writeRun(const std::filesystem::path& folder, const ToolRun& r) {
    std::ofstream(folder / "run-status.txt") << r.status;
    std::ofstream(folder / "run-stdout.txt", std::ios::binary) << r.out;
    std::ofstream(folder / "run-stderr.txt", std::ios::binary) << r.err;
}

ToolRun readRun(const std::filesystem::path& folder) {
    const auto text = [&](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    ToolRun r;
    r.status = std::stoi(text("run-status.txt"));
    r.out = text("run-stdout.txt");
    r.err = text("run-stderr.txt");
    return r;
}

// qv-export's "output PATH" line.
std::filesystem::path exportedFile(const std::string& out) {
    const auto at = out.find("output ");
    if (at == std::string::npos) {
        return {};
    }
    return out.substr(at + 7, out.find('\n', at) - at - 7);
}

// How long the picture of an exported file lasts.
double exportedSeconds(const std::filesystem::path& file) {
    const Json probed = test::probeMedia(file);
    for (const auto& stream : probed.value("streams", Json::array())) {
        if (stream.value("codec_type", "") == "video") {
            return std::stod(stream.value("duration", "0"));
        }
    }
    return 0.0;
}

// How long a whole media file plays (as its index says).
double playingSeconds(const std::filesystem::path& file) {
    const Json probed = test::probeMedia(file);
    return probed.contains("format") ? std::stod(probed["format"].value("duration", "0")) : 0.0;
}

// A file that a writer left after a failed write ends with a whole box.
bool endsWithAWholeBox(const std::filesystem::path& file) {
    const auto boxes = test::topLevelBoxes(file);
    return !boxes.empty() &&
           boxes.back().offset + boxes.back().size == static_cast<int64_t>(std::filesystem::file_size(file));
}

std::string recordCommand(const std::filesystem::path& root, double seconds) {
    return test::toolPath("qv-record") + " --root " + test::shellQuote(root.string()) + " --seconds " +
           std::to_string(seconds) + " --synthetic --mic --system-audio --camera synthetic";
}

// Records with the synthetic screen, microphone, system audio and camera into `root`, with the shell's
// `limits` (e.g. "ulimit -f 1500") in force.
ToolRun recordSynthetic(const std::filesystem::path& root, double seconds, const std::string& limits,
                        const std::filesystem::path& scratch) {
    // A write past a file size limit then fails with EFBIG instead of killing the process.
    return run("bash -c " +
                   test::shellQuote("trap '' XFSZ; " + limits + "; exec " + recordCommand(root, seconds)),
               scratch);
}

// Exports the session and, where qv-edit is built, saves it through the editor model into a downloads
// folder of the test's own; checks that both work and end where the pictures end (`pictures` seconds).
// Returns the exported seconds.
double exportAndSave(const std::filesystem::path& session, double pictures,
                     const std::filesystem::path& scratch, const std::string& settings = "") {
    const ToolRun exported =
        run(tool("qv-export") + " " + test::shellQuote(session.string()) + settings, scratch);
    EXPECT_EQ(exported.status, 0) << exported.err;
    const auto output = exportedFile(exported.out);
    EXPECT_FALSE(output.empty()) << exported.out;
    const double seconds = output.empty() ? 0.0 : exportedSeconds(output);
    // On the composition's 1/600 s grid.
    EXPECT_NEAR(seconds, pictures, 0.005) << "the export does not end where the pictures end";

    if (!withEditorTool) {
        return seconds;
    }
    const auto downloads = scratch / "downloads";
    std::filesystem::create_directories(downloads);
    const ToolRun saved = run("XDG_DOWNLOAD_DIR=" + test::shellQuote(downloads.string()) + " " +
                                  tool("qv-edit") + " " + test::shellQuote(session.string()) + " save",
                              scratch);
    EXPECT_EQ(saved.status, 0) << saved.err;
    const Json report = Json::parse(saved.out, nullptr, false);
    EXPECT_TRUE(report.is_object() && report.contains("saved")) << saved.out;
    if (report.is_object() && report.contains("saved")) {
        EXPECT_NEAR(exportedSeconds(report["saved"].get<std::string>()), pictures, 0.005);
    }
    return seconds;
}

// Recordings made once for all tests of the process; each test copies the one it changes.
struct Recording {
    TemporaryFolder folder{"cut-off-session"};
    ToolRun run;
    std::filesystem::path session;
};

// Stopped by "display.mov" reaching the size a file may have.
const Recording& limitedRecording() {
    static Recording r;
    static const bool made = [] {
        r.run = recordSynthetic(r.folder.path(), 8, "ulimit -f 1500", r.folder.path());
        r.session = test::printedFolder(r.run.out);
        return true;
    }();
    (void)made;
    return r;
}

// Records into `root` until `seconds` after its clock started ("metadata.json" is written just before),
// then kills qv-record: every media file is left as the fragments it had pushed out by then.
ToolRun recordAndKill(const std::filesystem::path& root, double seconds) {
    const std::string quoted = test::shellQuote(root.string());
    const std::string script =
        recordCommand(root, 60) + " >/dev/null 2>&1 & pid=$!; " + "for i in $(seq 6000); do ls " + quoted +
        "/*/metadata.json >/dev/null 2>&1 && break; sleep 0.01; done; sleep " + std::to_string(seconds) +
        "; kill -KILL $pid; wait $pid; ls -d " + quoted + "/quorvane-*";
    return run("bash -c " + test::shellQuote(script), root);
}

void recordAndKill(Recording& r, double seconds) {
    r.run = recordAndKill(r.folder.path(), seconds);
    r.session = test::printedFolder(r.run.out);
}

// A recording killed about three seconds after it started, read-only. Several test processes use it, so
// it is recorded once per build of qv-record and kept in the build folder.
struct KilledRecording {
    ToolRun run;
    std::filesystem::path session;
};

const KilledRecording& killedRecording() {
    static const KilledRecording r = [] {
        const auto record = [](const std::filesystem::path& into) {
            const ToolRun made = recordAndKill(into, 3);
            writeRun(into, made);
            return std::filesystem::is_directory(test::printedFolder(made.out));
        };
        const auto folder = test::cachedFolder(
            "cut-off-killed",
            test::fileDigest(test::toolPath("qv-record")) + " " + recordCommand("", 60) + " 3", record);
        KilledRecording k;
        k.run = readRun(folder);
        // The folder it printed was renamed since: the session is found by its own name.
        const auto printed = test::printedFolder(k.run.out);
        k.session = printed.empty() ? printed : folder / printed.filename();
        return k;
    }();
    return r;
}

std::filesystem::path copyOf(const std::filesystem::path& session, const TemporaryFolder& into) {
    const auto copy = into.path() / "session";
    std::filesystem::copy(session, copy, std::filesystem::copy_options::recursive);
    return copy;
}

} // namespace

// "display.mov" reaches the size a file may have: the recording stops and says which file failed and
// that it was cut short; it ends with its last whole fragment, and the session exports and saves up to
// where its pictures end, the sound cut there.
TEST(CutOffRecording, AFileThatCannotGrowStopsTheRecordingAndItStillExportsAndSaves) {
    const Recording& recorded = limitedRecording();
    ASSERT_TRUE(std::filesystem::is_directory(recorded.session)) << recorded.run.out << recorded.run.err;
    EXPECT_EQ(recorded.run.status, 1);
    EXPECT_NE(
        recorded.run.err.find("Quorvane stopped the recording because \"display.mov\" couldn't be written: "
                              "File too large. \"display.mov\" was cut short: it ends with the last part "
                              "that could be saved whole."),
        std::string::npos)
        << recorded.run.err;
    const auto display = recorded.session / "display.mov";
    EXPECT_TRUE(endsWithAWholeBox(display));
    const double pictures = playingSeconds(display);
    EXPECT_GT(pictures, 0.5);

    TemporaryFolder scratch;
    const double exported = exportAndSave(copyOf(recorded.session, scratch), pictures, scratch.path());
    std::cout << "[ seconds ] file size limit: recorded " << playingSeconds(recorded.session / "mic.m4a")
              << " s, display.mov keeps " << pictures << " s, export " << exported << " s\n";
}

namespace {

// Where to cut one file of the recording, found from its boxes.
struct Cut {
    const char* name;
    const char* file;
    int64_t (*offset)(const std::vector<test::FileBox>& boxes, int64_t size);
    // Cut inside a fragment's header: the file reads as one that ended before that fragment, so its last
    // whole sample lasts as long as its own header says, not up to the sample that followed it.
    bool inHeader = false;
};

int64_t inFragment(const std::vector<test::FileBox>& boxes, const char* type, size_t index, double at) {
    std::vector<test::FileBox> found;
    for (const auto& box : boxes) {
        if (box.type == type) {
            found.push_back(box);
        }
    }
    const test::FileBox& box = found.at(std::min(index, found.size() - 1));
    return box.offset + static_cast<int64_t>(static_cast<double>(box.size) * at);
}

const Cut kCuts[] = {
    {"DisplayInsideAFragmentHeader", "display.mov",
     [](const std::vector<test::FileBox>& b, int64_t) { return inFragment(b, "moof", 3, 0.5); }, true},
    {"DisplayInsideAFragmentsData", "display.mov",
     [](const std::vector<test::FileBox>& b, int64_t) { return inFragment(b, "mdat", 2, 0.5); }},
    {"DisplayOneByteShort", "display.mov",
     [](const std::vector<test::FileBox>&, int64_t size) { return size - 1; }},
    {"WebcamInsideAFragmentHeader", "webcam.mp4",
     [](const std::vector<test::FileBox>& b, int64_t) { return inFragment(b, "moof", 5, 0.3); }, true},
    {"WebcamInsideAFragmentsData", "webcam.mp4",
     [](const std::vector<test::FileBox>& b, int64_t) { return inFragment(b, "mdat", 3, 0.7); }},
    {"MicrophoneInsideAFragmentsData", "mic.m4a",
     [](const std::vector<test::FileBox>& b, int64_t) { return inFragment(b, "mdat", 2, 0.5); }},
};

class CutCopy : public testing::TestWithParam<Cut> {};

} // namespace

// A copy cut inside a fragment's header or data exports up to the last whole picture of "display.mov";
// a webcam or microphone file cut short plays what it holds, and the export still runs to the end of the
// screen's pictures. The tools note which file is cut off.
TEST_P(CutCopy, ExportsUpToTheLastWholePicture) {
    const Cut& cut = GetParam();
    const KilledRecording& recorded = killedRecording();
    ASSERT_TRUE(std::filesystem::is_directory(recorded.session)) << recorded.run.err;
    TemporaryFolder scratch;
    const auto copy = copyOf(recorded.session, scratch);
    const auto file = copy / cut.file;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
    const int64_t length = cut.offset(test::topLevelBoxes(file), size);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, size);
    const bool sound = std::string(cut.file).ends_with(".m4a");
    const double before = playingSeconds(file);
    const auto packets = test::probePlacedPackets(file, sound ? "a" : "v");
    const test::WholePackets whole = test::wholePacketsWithin(packets, length);
    ASSERT_GT(whole.count, 0u);
    double kept = whole.end;
    std::filesystem::resize_file(file, static_cast<uintmax_t>(length));
    if (cut.inHeader && std::string(cut.file) == "display.mov") {
        // What is left of the header may still say when the next fragment begins (the last whole sample
        // lasts until then, as for a cut in the data), or nothing (it lasts as long as its own header says).
        const double own = whole.lastPts + packets[whole.count - 1].duration;
        const double read = MediaAsset::open(file).durationSeconds();
        EXPECT_TRUE(std::abs(read - own) < 1e-3 || std::abs(read - whole.end) < 1e-3)
            << read << " s, neither " << own << " s nor " << whole.end << " s";
        kept = std::abs(read - own) < 1e-3 ? own : whole.end;
    } else if (cut.inHeader) {
        kept = whole.lastPts + packets[whole.count - 1].duration;
    }
    ASSERT_LT(kept, before);
    const double pictures =
        std::string(cut.file) == "display.mov" ? kept : playingSeconds(copy / "display.mov");

    const std::string settings = std::string(cut.file) == "webcam.mp4" ? [&] {
        const auto path = scratch.path() / "settings.json";
        JsonFileWriter::write(path, Json{{"webcamOverlayEnabled", true}}, json::Style::compact);
        return " --settings " + test::shellQuote(path.string());
    }()
                                                                       : std::string();
    const double exported = exportAndSave(copy, pictures, scratch.path(), settings);
    std::cout << "[ seconds ] " << cut.name << ": " << cut.file << " recorded " << before << " s, kept "
              << kept << " s; export " << exported << " s\n";

    const ToolRun composition =
        run(tool("qv-composition") + " " + test::shellQuote(copy.string()), scratch.path());
    EXPECT_EQ(composition.status, 0) << composition.err;
    if (!cut.inHeader) {
        // Its index lists what is missing: said, with where it now ends.
        const std::string note =
            "qv-composition: note: \"" + std::string(cut.file) + "\" is cut off: it is used up to ";
        const auto at = composition.err.find(note);
        ASSERT_NE(at, std::string::npos) << composition.err;
        EXPECT_NEAR(std::stod(composition.err.substr(at + note.size())), kept, 0.006) << composition.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, CutCopy, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<Cut>& param) {
                             return std::string(param.param.name);
                         });

// A recording without a single whole picture (stopped or killed before the first one reached the disk)
// says so, in the export and in the editor.
TEST(CutOffRecording, ARecordingWithoutAWholePictureSaysItHoldsNoPictures) {
    const KilledRecording& recorded = killedRecording();
    ASSERT_TRUE(std::filesystem::is_directory(recorded.session)) << recorded.run.err;
    const std::string message =
        "The recording holds no pictures: it ended before its first picture was saved.";
    // Killed after its header and before its first picture went out; and a copy cut inside the first
    // fragment's header or its data. The first picture is written as soon as it is encoded, which takes
    // from a few hundredths of a second to several tenths by the machine's load: the kill comes sooner
    // until a recording has its header alone.
    std::unique_ptr<Recording> early;
    for (const double killedAfter : {0.15, 0.05, 0.02, 0.01, 0.0}) {
        early = std::make_unique<Recording>();
        recordAndKill(*early, killedAfter);
        ASSERT_TRUE(std::filesystem::is_directory(early->session)) << early->run.err;
        const auto boxes = test::topLevelBoxes(early->session / "display.mov");
        if (!boxes.empty() && boxes.back().type == "moov") {
            break;
        }
    }
    for (const char* where : {"", "moof", "mdat"}) {
        TemporaryFolder scratch;
        const auto copy = copyOf(*where ? recorded.session : early->session, scratch);
        const auto file = copy / "display.mov";
        if (*where) {
            std::filesystem::resize_file(
                file, static_cast<uintmax_t>(inFragment(test::topLevelBoxes(file), where, 0, 0.5)));
        } else {
            const auto boxes = test::topLevelBoxes(file);
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().type, "moov") << "every early kill came after the first picture";
        }
        const ToolRun exported =
            run(tool("qv-export") + " " + test::shellQuote(copy.string()), scratch.path());
        EXPECT_EQ(exported.status, 1);
        EXPECT_NE(exported.err.find("qv-export: " + message), std::string::npos)
            << where << ": " << exported.err;
        if (!withEditorTool) {
            continue;
        }
        const ToolRun edited =
            run(tool("qv-edit") + " " + test::shellQuote(copy.string()) + " export", scratch.path());
        EXPECT_NE(edited.err.find(message), std::string::npos) << where << ": " << edited.err << edited.out;
    }
}

// A disk so full that nothing of the pointer could be written leaves empty journals and neither
// "cursor.json" nor "input.json": the recording still exports and saves, without pointer data.
TEST(CutOffRecording, EmptyJournalsLeaveARecordingWithoutPointerData) {
    const KilledRecording& recorded = killedRecording();
    ASSERT_TRUE(std::filesystem::is_directory(recorded.session)) << recorded.run.err;
    TemporaryFolder scratch;
    const auto copy = copyOf(recorded.session, scratch);
    std::filesystem::remove(copy / "cursor.json");
    std::filesystem::remove(copy / "input.json");
    std::ofstream(copy / kCursorJournalFileName).flush();
    std::ofstream(copy / kInputJournalFileName).flush();
    exportAndSave(copy, playingSeconds(copy / "display.mov"), scratch.path());
}

// The disk itself fills up (a small tmpfs): the recording stops with the reason; copied to a disk with
// room, it exports and saves. Needs the right to mount; the file size limit above takes the same path.
TEST(FullDisk, ARecordingOntoAFullDiskCopiedElsewhereExportsAndSaves) {
    TemporaryFolder folder;
    const test::SmallDisk small(folder.path() / "small-disk", "4m");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << small.error()
                     << "); the file size limit test covers the same path";
    }
    const auto& disk = small.path();

    // Long enough for the disk to fill however few frames a loaded machine captures.
    const ToolRun recorded = recordSynthetic(disk, 120, "true", folder.path());
    EXPECT_EQ(recorded.status, 1);
    EXPECT_NE(recorded.err.find("couldn't be written: No space left on device."), std::string::npos)
        << recorded.err;
    EXPECT_NE(recorded.err.find("cut short"), std::string::npos) << recorded.err;
    const auto session = test::printedFolder(recorded.out);
    ASSERT_TRUE(std::filesystem::is_directory(session)) << recorded.out;
    for (const char* name : {"display.mov", "webcam.mp4", "mic.m4a", "system-audio.m4a"}) {
        EXPECT_TRUE(endsWithAWholeBox(session / name)) << name;
    }
    const auto copy = folder.path() / "copy";
    std::filesystem::copy(session, copy, std::filesystem::copy_options::recursive);
    const double pictures = playingSeconds(copy / "display.mov");
    const double exported = exportAndSave(copy, pictures, folder.path());
    std::cout << "[ seconds ] full disk: recorded " << playingSeconds(copy / "mic.m4a")
              << " s, display.mov keeps " << pictures << " s, webcam.mp4 "
              << playingSeconds(copy / "webcam.mp4") << " s, export " << exported << " s\n";
}

} // namespace qv
