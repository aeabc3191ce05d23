// qv-edit end to end: edits stored in metadata.json, a save into a temporary Downloads folder that
// ffprobe reads as H.264 and AAC, and a share to qv-webapp-dev (signed in through a curl "browser", the
// session kept in the harness's keyring) that uploads once while a second share is refused.

#include "EditorTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace qv {
namespace {

namespace fs = std::filesystem;

const QString toolsDir = QStringLiteral(QV_BUILD_DIR "/tools");

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
    Json report;
};

struct QvEditTest : ::testing::Test {
    QTemporaryDir folder;
    fs::path session = fs::path(folder.path().toStdString()) / "quorvane-2025-03-01-101530";

    void SetUp() override {
        test::application();
        test::copySession("", session);
    }

    ToolRun qvEdit(const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(toolsDir + "/qv-edit", QStringList{QString::fromStdString(session.string())} + arguments);
        EXPECT_TRUE(tool.waitForFinished(240000));
        ToolRun run{tool.exitCode(),
                    QString::fromUtf8(tool.readAllStandardOutput()),
                    QString::fromUtf8(tool.readAllStandardError()),
                    {}};
        if (!run.out.isEmpty()) {
            run.report = json::parse(run.out.toStdString());
        }
        return run;
    }
};

TEST_F(QvEditTest, SplitDeleteUndoLeaveTheExpectedTimelineEdit) {
    const ToolRun run = qvEdit({"split", "1", "split", "2", "delete", "1", "undo"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json stored = test::readMetadata(session)["timelineEdit"];
    ASSERT_EQ(stored["keptRanges"].size(), 3u) << stored.dump();
    EXPECT_DOUBLE_EQ(stored["keptRanges"][0]["durationSeconds"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(stored["keptRanges"][1]["startSeconds"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(stored["keptRanges"][2]["startSeconds"].get<double>(), 2.0);
    EXPECT_EQ(stored, run.report["timelineEdit"]);
    EXPECT_EQ(run.report["status"], "Restored previous cut.");

    const ToolRun back = qvEdit({"delete", "1", "undo", "undo", "undo"});
    EXPECT_EQ(back.exitCode, 1) << "the third undo has nothing left in this run";
    EXPECT_TRUE(back.err.contains("undo: there is nothing to undo")) << back.err.toStdString();
    EXPECT_EQ(test::readMetadata(session)["timelineEdit"]["keptRanges"].size(), 3u);
}

TEST_F(QvEditTest, BadOperationsPrintTheModelsMessage) {
    const ToolRun refused = qvEdit({"split", "0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("The playhead must be inside a segment to add a split."))
        << refused.err.toStdString();
    EXPECT_EQ(qvEdit({"split"}).exitCode, 2);
    EXPECT_EQ(qvEdit({"frobnicate"}).exitCode, 2);
    // Malformed numbers and rates outside 0.2 … 5 are bad arguments: refused before anything runs.
    for (const QStringList& bad : std::vector<QStringList>{
             {"split", "x"},
             {"delete", "1.5"},
             {"rate", "0", "fast"},
             {"rate", "0", "0"},
             {"rate", "0", "-1"},
             {"rate", "0", "5.5"},
             {"zoom-add", "a", "1"},
             {"zoom-move", "0", "nan"},
             {"split", "0.5", "rate", "0", "0"},
         }) {
        const ToolRun run = qvEdit(bad);
        EXPECT_EQ(run.exitCode, 2) << bad.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage: qv-edit")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << "nothing ran: " << run.out.toStdString();
    }
    const ToolRun zoom = qvEdit({"zoom-delete", "0", "zoom-add", "0.5", "1.5", "3", "zoom-move", "0", "0.25",
                                 "set", "backgroundPadding", "0.1"});
    ASSERT_EQ(zoom.exitCode, 0) << zoom.err.toStdString();
    ASSERT_EQ(zoom.report["zoomRanges"].size(), 1u) << zoom.out.toStdString();
    EXPECT_NEAR(zoom.report["zoomRanges"][0]["startTime"].get<double>(), 0.75, 1e-9);
    EXPECT_NEAR(zoom.report["zoomRanges"][0]["endTime"].get<double>(), 1.75, 1e-9);
    EXPECT_EQ(zoom.report["zoomRanges"][0]["zoomLevel"], 3.0);
    EXPECT_EQ(test::readMetadata(session)["timelineEdit"]["zoomRangesAuthored"], true);
}

// A damaged "metadata.json" (nested far too deep, or a FIFO in its place): qv-edit still edits, ends by
// itself, and leaves the file as it was rather than crash on it or rewrite it hundreds of megabytes large.
TEST_F(QvEditTest, DamagedMetadataIsLeftAsItWas) {
    const fs::path metadata = session / "metadata.json";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"nested 100,000 deep",
         [&] {
             std::ofstream(metadata) << "{\"timelineEdit\":" << std::string(100000, '[')
                                     << std::string(100000, ']') << "}";
         }},
        {"nested 10,000 deep",
         [&] {
             std::string text = "{\"fps\":30,\"x\":";
             for (int i = 0; i < 10000; ++i) {
                 text += "{\"a\":";
             }
             text += "1" + std::string(10000, '}') + "}";
             std::ofstream(metadata) << text;
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(metadata.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(metadata);
        c.damage();
        const auto type = fs::symlink_status(metadata).type();
        const std::uintmax_t size = type == fs::file_type::regular ? fs::file_size(metadata) : 0;
        const ToolRun run = qvEdit({"split", "1"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_EQ(run.report["timelineEdit"]["keptRanges"].size(), 2u) << run.out.toStdString();
        EXPECT_EQ(fs::symlink_status(metadata).type(), type);
        if (type == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(metadata), size);
        }
    }
}

TEST_F(QvEditTest, RateAndExport) {
    const ToolRun run = qvEdit({"rate", "0", "2", "set", "backgroundStyle", "None", "export"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.report["segments"][0]["playbackRate"], 2.0);
    EXPECT_NEAR(run.report["segments"][0]["editedDurationSeconds"].get<double>(), 1.5, 0.03);
    ASSERT_TRUE(run.report.contains("export")) << run.out.toStdString();
    EXPECT_TRUE(fs::exists(run.report["export"].get<std::string>()));
    EXPECT_FALSE(run.report.contains("status")) << "the export is over: " << run.out.toStdString();
    EXPECT_EQ(qvEdit({"rate", "5", "2"}).exitCode, 1);
    EXPECT_EQ(qvEdit({"set", "colour", "red"}).exitCode, 1);
}

// A session whose screen recording cannot be read: each operation that needs the video says why it
// cannot run, and the failed export does not leave the tool reporting that it still renders.
TEST_F(QvEditTest, ASessionWithoutReadableVideoSaysSo) {
    std::ofstream(session / "display.mov", std::ios::trunc) << std::string(4096, 'x');
    const ToolRun run = qvEdit({"zoom-add", "0.5", "1.5", "export"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("zoom-add 0.5 1.5: the session has no readable video"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("export: ")) << run.err.toStdString();
    EXPECT_FALSE(run.report.contains("export")) << run.out.toStdString();
    EXPECT_FALSE(run.report.contains("status")) << "the export is over: " << run.out.toStdString();
    EXPECT_EQ(run.report["zoomRanges"].size(), 0u) << run.out.toStdString();
}

TEST_F(QvEditTest, SaveWritesAnH264AndAacClipIntoDownloads) {
    QTemporaryDir downloads;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DOWNLOAD_DIR", downloads.path());
    const ToolRun run = qvEdit({"split", "1", "save"}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList files = QDir(downloads.path()).entryList({"quorvane-*.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << run.out.toStdString();
    EXPECT_EQ(run.report["saved"], downloads.filePath(files[0]).toStdString());

    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                            downloads.filePath(files[0])});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString codecs = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(codecs.contains("h264")) << codecs.toStdString();
    EXPECT_TRUE(codecs.contains("aac")) << codecs.toStdString();
    EXPECT_TRUE(fs::exists(session / "display.mov")) << "saving keeps the session";
}

TEST_F(QvEditTest, ShareUploadsOnceAndASecondShareIsRefusedAsBusy) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no session bus: run under scripts/with-desktop";
    }
    QProcess server;
    server.start(toolsDir + "/qv-webapp-dev", {});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(test::processUntil([&] { return server.canReadLine(); }, std::chrono::seconds(10)));
    const QString address = QString::fromUtf8(server.readLine()).trimmed();

    const QString browser = folder.filePath("browser.sh");
    QFile script(browser);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\nexec curl --silent --location --max-time 30 --noproxy '*' --output /dev/null \"$1\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVANE_WEB_BASE_URL", address);
    environment.insert("BROWSER", browser);
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    // The session goes under a service of the test's own, never over a stored "Quorvane" session.
    environment.insert("QV_WEB_KEYRING_SERVICE",
                       QStringLiteral("QuorvaneTest-%1").arg(QCoreApplication::applicationPid()));
    const ToolRun run = qvEdit({"split", "1", "share", "share"}, environment);
    server.terminate();
    server.waitForFinished(10000);
    const QString log = QString::fromUtf8(server.readAllStandardError());

    EXPECT_EQ(run.exitCode, 1) << "the second share was refused";
    EXPECT_TRUE(run.err.contains("share: the editor is busy")) << run.err.toStdString();
    ASSERT_TRUE(run.report.contains("shareURL")) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.report["shareURL"].get<std::string>().rfind(address.toStdString() + "/v/", 0), 0u);
    EXPECT_EQ(run.report["clipPage"].get<std::string>().rfind(address.toStdString() + "/clips/", 0), 0u);
    EXPECT_EQ(log.count("POST /api/clips/upload"), 1) << log.toStdString();
    EXPECT_EQ(log.count("PUT /"), 1) << log.toStdString();
    EXPECT_FALSE(fs::exists(session)) << "a shared session is removed";
}

} // namespace
} // namespace qv
