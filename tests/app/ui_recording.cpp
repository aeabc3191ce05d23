// Recording from the application under the desktop harness: the real program driven by its global hot
// keys (start, pause, resume, stop), and a start whose recorder fails, in process.

#include "ProgramTestSupport.h"

#include "capture/DisplayRecorder.h"
#include "model/CaptureError.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWindow.h"
#include "web/AppAuthSession.h"
#include "web/FileSessionStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::findWindow;
using test::runTool;
using test::screenshot;
using test::screenshotPath;
using test::waitFor;
using test::windowGeometry;

constexpr double kFrame = 1.0 / 60.0;
constexpr int kCueRate = 48000;

// The loudest level of `frequency` over windows of 0.1 s (the cue's notes are shorter than a file).
double loudestTone(const std::vector<float>& samples, int channels, int rate, double frequency) {
    const size_t window = static_cast<size_t>(rate) / 10;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    double loudest = 0;
    for (size_t first = 0; first + window <= frames; first += window / 2) {
        loudest = std::max(loudest, test::toneLevel(samples, channels, 0, rate, frequency, first, window));
    }
    return loudest;
}

std::vector<float> readFloatFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// A moment the program logged, "quorvane: recording: <what> at <seconds>"; none when absent.
std::optional<double> loggedMoment(const QString& log, const QString& what) {
    const auto match =
        QRegularExpression(QStringLiteral("recording: ") + what + QStringLiteral(" at ([0-9.]+)")).match(log);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toDouble();
}

// Whether a session folder is finished: the movie, the metadata, the cursor data written out from its
// journal, and no journal left.
::testing::AssertionResult finishedFolder(const std::filesystem::path& folder) {
    for (const char* name : {"display.mov", "metadata.json", "cursor.json"}) {
        if (!std::filesystem::exists(folder / name)) {
            return ::testing::AssertionFailure() << folder << " has no " << name;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".jsonl") {
            return ::testing::AssertionFailure() << "journal left: " << entry.path();
        }
    }
    return ::testing::AssertionSuccess();
}

class RecordingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_NO_FATAL_FAILURE(test::makePrivateUser(m_home, m_environment));
        test::nameSoundServer(m_environment);
        m_environment.insert(QStringLiteral("QUORVANE_LOG"), QStringLiteral("info"));
        const QString config =
            m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(config));
        // Signed in, onboarding done, system audio on: the recorder page with its timer.
        FileSessionStore(config + QStringLiteral("/QVAuthSession"))
            .write(encodeStoredSession(test::sampleSession()));
        QFile settings(config + QStringLiteral("/Quorvane.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            "[General]\nhasCompletedOnboarding_v2=true\nsystemAudioEnabled=true\nmicEnabled=true\n");
    }

    void TearDown() override {
        test::stopProcess(m_quorvane);
        test::stopProcess(m_portal);
        test::stopProcess(m_holder);
        // The desktop goes back to one monitor for the tests that follow.
        runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
        runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    }

    // Starts the program in the light appearance (its colours stand out from the empty, dark desktop)
    // with its window at (300, 300); none when it did not come up.
    std::optional<QString> startProgram() {
        m_portal = std::make_unique<QProcess>();
        m_portal->setProcessEnvironment(m_environment);
        m_portal->start(QStringLiteral(QV_TEST_PORTAL), {QStringLiteral("2")});
        if (!m_portal->waitForReadyRead(10000)) {
            return std::nullopt;
        }
        m_quorvane = std::make_unique<QProcess>();
        m_quorvane->setProcessEnvironment(m_environment);
        m_quorvane->setProcessChannelMode(QProcess::MergedChannels);
        m_quorvane->start(QStringLiteral(QV_QUORVANE), {});
        if (!m_quorvane->waitForStarted(10000)) {
            return std::nullopt;
        }
        const auto id = findWindow(QStringLiteral("Quorvane"), m_quorvane->processId(), 90s);
        if (!id) {
            return std::nullopt;
        }
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowmove"), *id, QStringLiteral("300"), QStringLiteral("300")});
        if (!waitFor([&] { return windowGeometry(*id).x == 300; }, 20s)) {
            return std::nullopt;
        }
        const QImage shown = test::screenshotWhen(
            *id, screenshotPath(QStringLiteral("recording-before")), [](const QImage& image) {
                return test::near(image.pixelColor(145, 150), QColor(37, 37, 44), 6);
            });
        if (!test::near(shown.pixelColor(145, 150), QColor(37, 37, 44), 6)) {
            return std::nullopt;
        }
        return id;
    }

    // How many sampled pixels of the frames of `movie` (five a second) show the window's background
    // inside `area`.
    static size_t windowPixelsIn(const std::filesystem::path& movie, const test::WindowGeometry& area,
                                 int* frameCount) {
        const auto probe = test::probeMedia(movie);
        const int width = probe.at("streams").at(0).at("width").get<int>();
        const int height = probe.at("streams").at(0).at("height").get<int>();
        const std::vector<uint8_t> frames = test::decodeRawVideo(movie, "rgb24", "fps=5");
        const size_t frameBytes = static_cast<size_t>(width) * height * 3;
        *frameCount = static_cast<int>(frames.size() / frameBytes);
        size_t count = 0;
        for (size_t f = 0; f + frameBytes <= frames.size(); f += frameBytes) {
            for (int y = area.y; y < area.y + area.height && y < height; y += 2) {
                for (int x = area.x; x < area.x + area.width && x < width; x += 2) {
                    const uint8_t* p = &frames[f + (static_cast<size_t>(y) * width + x) * 3];
                    count += std::abs(p[0] - 37) <= 6 && std::abs(p[1] - 37) <= 6 && std::abs(p[2] - 44) <= 6;
                }
            }
        }
        return count;
    }

    QString log() {
        // Without an event loop here, the output is read only while waiting for it.
        m_quorvane->waitForReadyRead(50);
        m_log += QString::fromUtf8(m_quorvane->readAll());
        return m_log;
    }

    void key(const char* combination) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(combination)});
    }

    // Clicks at (x, y) of the window, raised and focused first.
    void click(const QString& id, int x, int y) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        const auto g = windowGeometry(id);
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(g.x + x), QString::number(g.y + y),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    // Another program takes Super+Shift+R before Quorvane starts; whether it holds it.
    bool holdRecordHotKey() {
        m_holder = std::make_unique<QProcess>();
        m_holder->start(QStringLiteral(QV_HOT_KEY_HOLDER), {});
        return m_holder->waitForReadyRead(10000) && m_holder->readAll().startsWith("holding");
    }

    // Replaces the stored settings of SetUp with `lines`.
    void storeSettings(const QByteArray& lines) {
        QFile settings(m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) +
                       QStringLiteral("/Quorvane/Quorvane.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[General]\nhasCompletedOnboarding_v2=true\n" + lines);
    }

    // The session folders made so far.
    QStringList sessionFolders() const {
        const QDir sessions(m_environment.value(QStringLiteral("XDG_DATA_HOME")) +
                            QStringLiteral("/Quorvane/Sessions"));
        QStringList paths;
        for (const QString& name : sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            paths << sessions.filePath(name);
        }
        return paths;
    }

    // The window's places in the recorder page (290 x 430): the record button, the microphone tile, the
    // "Off" item of its menu when it lists no device, and the title strip's stop button.
    static constexpr QPoint kRecordButton{145, 385};
    static constexpr QPoint kMicrophoneTile{145, 291};
    static constexpr QPoint kOnlyOffItem{180, 336};
    static constexpr QPoint kTitleStripStop{239, 14};

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_quorvane;
    std::unique_ptr<QProcess> m_portal;
    std::unique_ptr<QProcess> m_holder;
    QString m_log;
};

TEST_F(RecordingProgram, HotKeysRecordPauseAndStopWithoutOurWindowInThePicture) {
    // Two monitors side by side; the first (left) is recorded, the window waits on it.
    ASSERT_EQ(
        runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                           QStringLiteral("960/254x1080/286+0+0"), QStringLiteral("screen")})
            .exitCode,
        0);
    ASSERT_EQ(
        runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                           QStringLiteral("960/254x1080/286+960+0"), QStringLiteral("none")})
            .exitCode,
        0);
    const auto id = startProgram();
    ASSERT_TRUE(id.has_value());
    const QImage before = screenshot(*id, screenshotPath(QStringLiteral("recording-before")));
    const auto placed = windowGeometry(*id);

    // The sink's monitor, heard from before the start until after the cue.
    const QString heardPath = m_home.filePath(QStringLiteral("heard.f32"));
    QProcess listener;
    listener.setStandardOutputFile(heardPath);
    listener.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=qv_null.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                    QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(listener.waitForStarted(5000));
    QThread::msleep(500);

    key("super+shift+r");
    ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("started")).has_value(); }, 30s))
        << log().toStdString();
    // The window left the recorded monitor for the other one, where its timer runs.
    EXPECT_TRUE(waitFor([&] { return windowGeometry(*id).x >= 960; }, 5s)) << windowGeometry(*id).x;
    QThread::msleep(2200);
    const QImage during = screenshot(*id, screenshotPath(QStringLiteral("recording-timer")));
    // Light marks of the timer text in the dark title strip, left of its buttons (none before the start).
    auto timerMarks = [](const QImage& image) {
        int marks = 0;
        for (int y = 4; y < 24 && y < image.height(); ++y) {
            for (int x = 110; x < 190 && x < image.width(); ++x) {
                marks += image.pixelColor(x, y).lightness() > 150 ? 1 : 0;
            }
        }
        return marks;
    };
    EXPECT_EQ(timerMarks(before), 0);
    EXPECT_GT(timerMarks(during), 10);
    QThread::msleep(800);

    // A pause of a second from when the program paused (a loaded machine may take a while to handle
    // each key, so the pause is timed from the program's own moments, not from the keys).
    key("super+shift+p");
    ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("paused")).has_value(); }, 30s));
    QThread::msleep(1000);
    key("super+shift+p");
    ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("resumed")).has_value(); }, 30s));
    QThread::msleep(2000);
    key("super+shift+r");
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("stop at")); }, 30s));
    listener.terminate();
    listener.waitForFinished(5000);

    // One session folder with its files, complete once the window is back.
    EXPECT_TRUE(waitFor([&] { return windowGeometry(*id).x == placed.x; }, 30s)) << windowGeometry(*id).x;
    const QDir sessions(m_environment.value(QStringLiteral("XDG_DATA_HOME")) +
                        QStringLiteral("/Quorvane/Sessions"));
    const QStringList folders = sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << folders.join(QLatin1Char(' ')).toStdString();
    const std::filesystem::path folder = sessions.filePath(folders.front()).toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            return std::filesystem::exists(folder / "metadata.json") &&
                   !std::filesystem::exists(folder / "cursor.jsonl");
        },
        30s));
    QThread::msleep(300);
    std::ifstream metadataFile(folder / "metadata.json");
    const nlohmann::json metadata = nlohmann::json::parse(metadataFile);
    ASSERT_EQ(metadata.at("pauses").size(), 1u) << metadata.dump();
    // The pause lasts from the moment the program paused to the moment it resumed.
    const double pause = metadata.at("totalPauseDuration").get<double>();
    const auto paused = loggedMoment(log(), QStringLiteral("paused"));
    const auto resumed = loggedMoment(log(), QStringLiteral("resumed"));
    ASSERT_TRUE(paused && resumed);
    EXPECT_GE(pause, 1.0);
    EXPECT_NEAR(pause, *resumed - *paused, 0.1);
    EXPECT_TRUE(metadata.at("systemAudio").get<bool>());

    // display.mov lasts from the start to the stop less the pause: it ends at the stop within two frames,
    // and begins with its first picture, which a loaded machine may grab a little after the start.
    const auto started = loggedMoment(log(), QStringLiteral("started"));
    const auto stopped = loggedMoment(log(), QStringLiteral("stop"));
    ASSERT_TRUE(started && stopped);
    const double expected = *stopped - *started - pause;
    const double display =
        std::stod(test::probeMedia(folder / "display.mov").at("format").at("duration").get<std::string>());
    EXPECT_LE(display, expected + 2 * kFrame) << "logged " << *started << " to " << *stopped << "\n"
                                              << log().toStdString();
    EXPECT_GE(display, expected - 0.15) << "logged " << *started << " to " << *stopped << "\n"
                                        << log().toStdString();
    std::printf("display.mov %.3f s, logged %.3f s less the pause\n", display, expected);
    for (const char* sound : {"mic.m4a", "system-audio.m4a"}) {
        ASSERT_TRUE(std::filesystem::exists(folder / sound)) << sound;
        const double length =
            std::stod(test::probeMedia(folder / sound).at("format").at("duration").get<std::string>());
        EXPECT_NEAR(length, expected, 0.15) << sound;
    }

    // The cue was heard on the sink, and is not in the system audio, which records that sink.
    const std::vector<float> heard = readFloatFile(heardPath);
    ASSERT_GT(heard.size(), static_cast<size_t>(kCueRate));
    EXPECT_GT(loudestTone(heard, 1, kCueRate, 1760), 0.05);
    EXPECT_GT(loudestTone(heard, 1, kCueRate, 1320), 0.05);
    const std::vector<float> systemAudio = test::decodeRawAudio(folder / "system-audio.m4a");
    EXPECT_LT(loudestTone(systemAudio, 2, kCueRate, 1760), 0.01);
    EXPECT_LT(loudestTone(systemAudio, 2, kCueRate, 1320), 0.01);

    // No frame shows the window: its light background is nowhere where it stood (five frames a second).
    const auto probe = test::probeMedia(folder / "display.mov");
    EXPECT_EQ(probe.at("streams").at(0).at("width").get<int>(), 960);
    EXPECT_EQ(probe.at("streams").at(0).at("height").get<int>(), 1080);
    int frameCount = 0;
    const size_t windowPixels = windowPixelsIn(folder / "display.mov", placed, &frameCount);
    EXPECT_GE(frameCount, 15);
    EXPECT_EQ(windowPixels, 0u);
}

TEST_F(RecordingProgram, WithOneMonitorTheWindowIsHiddenUntilTheStop) {
    const auto id = startProgram();
    ASSERT_TRUE(id.has_value());
    const auto placed = windowGeometry(*id);
    key("super+shift+r");
    ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("started")).has_value(); }, 30s))
        << log().toStdString();
    EXPECT_FALSE(windowGeometry(*id).viewable);
    QThread::msleep(1500);
    key("super+shift+r");
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("stop at")); }, 30s));
    EXPECT_TRUE(waitFor([&] { return windowGeometry(*id).viewable; }, 30s));
    EXPECT_EQ(windowGeometry(*id).x, placed.x);
    const QDir sessions(m_environment.value(QStringLiteral("XDG_DATA_HOME")) +
                        QStringLiteral("/Quorvane/Sessions"));
    const QStringList folders = sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const std::filesystem::path folder = sessions.filePath(folders.front()).toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            return std::filesystem::exists(folder / "metadata.json") &&
                   !std::filesystem::exists(folder / "cursor.jsonl");
        },
        30s));
    int frameCount = 0;
    EXPECT_EQ(windowPixelsIn(folder / "display.mov", placed, &frameCount), 0u);
    EXPECT_GE(frameCount, 5);
}

// No tray, one monitor, Super+Shift+R held by another program and no sound server, with the microphone on
// from an earlier run: the microphone tile still turns the microphone off, Record then records the
// screen, the main window stays on screen in front (and so in the picture), and its title strip's stop
// button stops the recording.
TEST_F(RecordingProgram, WithNoOtherWayToStopTheWindowStaysWithItsStopButton) {
    ASSERT_TRUE(holdRecordHotKey());
    m_environment.insert(QStringLiteral("PULSE_SERVER"),
                         QStringLiteral("unix:") + m_home.filePath(QStringLiteral("no-sound-server")));
    storeSettings("systemAudioEnabled=false\nmicEnabled=true\n");
    const auto id = startProgram();
    ASSERT_TRUE(id.has_value());
    const auto placed = windowGeometry(*id);

    // The microphone that is on blocks the start...
    click(*id, kRecordButton.x(), kRecordButton.y());
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("not started: Mic is on.")); }, 30s))
        << log().toStdString();
    // ...and its tile, which lists no microphone, turns it off.
    click(*id, kMicrophoneTile.x(), kMicrophoneTile.y());
    QThread::msleep(600);
    screenshot(*id, screenshotPath(QStringLiteral("no-way-out-microphone-menu")));
    click(*id, kOnlyOffItem.x(), kOnlyOffItem.y());
    QThread::msleep(600);
    screenshot(*id, screenshotPath(QStringLiteral("no-way-out-microphone-off")));
    click(*id, kRecordButton.x(), kRecordButton.y());
    ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("started")).has_value(); }, 30s))
        << log().toStdString();

    EXPECT_TRUE(windowGeometry(*id).viewable);
    EXPECT_EQ(windowGeometry(*id).x, placed.x);
    EXPECT_TRUE(
        waitFor([&] { return test::netWmState(*id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }, 10s));
    QThread::msleep(1500);
    screenshot(*id, screenshotPath(QStringLiteral("no-way-out-recording")));
    click(*id, kTitleStripStop.x(), kTitleStripStop.y());
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("stop at")); }, 30s))
        << log().toStdString();

    const QStringList folders = sessionFolders();
    ASSERT_EQ(folders.size(), 1) << folders.join(QLatin1Char(' ')).toStdString();
    const std::filesystem::path folder = folders.front().toStdString();
    ASSERT_TRUE(waitFor([&] { return finishedFolder(folder); }, 30s)) << finishedFolder(folder).message();
    EXPECT_FALSE(std::filesystem::exists(folder / "mic.m4a"));
    // The window is in the recording: nothing else could have stopped it.
    int frameCount = 0;
    EXPECT_GT(windowPixelsIn(folder / "display.mov", placed, &frameCount), 0u);
    EXPECT_GE(frameCount, 5);
}

// Quitting during a recording (Ctrl+Q on the main window that stays on screen, or SIGTERM) stops it as
// Stop does: its files are finished, the cursor's and the input's from their journals, and the process
// exits 0 without opening the editor.
TEST_F(RecordingProgram, QuittingDuringARecordingFinishesItsFiles) {
    struct Case {
        const char* name;
        bool quitKey; // Ctrl+Q with the hot key held (the window stays); else SIGTERM, the hot key free
    };
    for (const Case& c : {Case{"Ctrl+Q", true}, Case{"SIGTERM", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(
            storeSettings("systemAudioEnabled=true\nmicEnabled=true\ninputRecordingConsent=true\n"));
        if (c.quitKey) {
            ASSERT_TRUE(holdRecordHotKey());
        }
        const QStringList before = sessionFolders();
        m_log.clear();
        const auto id = startProgram();
        ASSERT_TRUE(id.has_value());
        if (c.quitKey) {
            click(*id, kRecordButton.x(), kRecordButton.y());
        } else {
            key("super+shift+r");
        }
        ASSERT_TRUE(waitFor([&] { return loggedMoment(log(), QStringLiteral("started")).has_value(); }, 30s))
            << log().toStdString();
        QThread::msleep(1500);
        if (c.quitKey) {
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *id});
            key("ctrl+q");
        } else {
            m_quorvane->terminate();
        }
        ASSERT_TRUE(m_quorvane->waitForFinished(30000)) << "still running";
        log();
        EXPECT_EQ(m_quorvane->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_quorvane->exitCode(), 0) << m_log.toStdString();
        EXPECT_TRUE(m_log.contains(QStringLiteral("stop at")));

        QStringList made = sessionFolders();
        for (const QString& old : before) {
            made.removeAll(old);
        }
        ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        const std::filesystem::path folder = made.front().toStdString();
        EXPECT_TRUE(finishedFolder(folder));
        for (const char* name : {"input.json", "mic.m4a", "system-audio.m4a"}) {
            EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
        }
        std::ifstream metadataFile(folder / "metadata.json");
        const auto metadata = nlohmann::json::parse(metadataFile, nullptr, false);
        EXPECT_TRUE(metadata.is_object());
        const double display = std::stod(
            test::probeMedia(folder / "display.mov").at("format").at("duration").get<std::string>());
        EXPECT_GT(display, 1.0);
        test::stopProcess(m_quorvane);
        test::stopProcess(m_portal);
        test::stopProcess(m_holder);
    }
}

// A recorder that fails to start, after the display recorder started.
class RefusingRecorder : public Recorder {
public:
    void prepare(const std::filesystem::path&, std::shared_ptr<RecordingClock>) override {}
    void start() override { throw CaptureError::writerFailed("The test recorder refuses to start."); }
    void stop() noexcept override {}
};

class RecordingStartInProcess : public test::StateFixture {};

TEST_F(RecordingStartInProcess, AFailingRecorderShowsTheMessageAndLeavesNothingRunning) {
    auto state = makeState();
    QTemporaryDir sessions;
    state->setSessionsRoot(sessions.path().toStdString());
    state->sources()->setMicEnabled(false);
    std::weak_ptr<DisplayRecorder> display;
    state->setRecorderBuilder([&display](RecordingSession& session) {
        display = session.displayRecorder;
        session.inputRecorder = std::make_shared<RefusingRecorder>();
    });
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await state->startRecording();
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test::processUntil([&] { return done; }, 60s));
    EXPECT_EQ(state->lastBlockingError().value_or(QString()).toStdString(),
              "Quorvane couldn't start the recording. The test recorder refuses to start.");
    EXPECT_EQ(state->lastBlockingErrorAnchor(), MainPaletteControl::record);
    EXPECT_FALSE(state->recording()->isRecording());
    EXPECT_FALSE(state->recording()->isStartingRecording());
    EXPECT_EQ(state->recording()->recordingSession(), nullptr);
    // The display recorder had started; it was stopped and let go, and its file no longer grows.
    EXPECT_TRUE(display.expired());
    const QStringList folders = QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const std::filesystem::path movie =
        (sessions.path() + QLatin1Char('/') + folders.front()).toStdString() + "/display.mov";
    const auto size = std::filesystem::exists(movie) ? std::filesystem::file_size(movie) : 0;
    QThread::msleep(700);
    EXPECT_EQ(std::filesystem::exists(movie) ? std::filesystem::file_size(movie) : 0, size);
}

// Pickers that answer as the test says, and remember what they were asked.
class ScriptedOverlays : public CaptureTargetPickers {
public:
    std::optional<uint32_t> windowAnswer;
    bool answerWindowAtOnce = true;
    std::optional<Rect> regionAnswer;
    std::function<void(std::optional<uint32_t>)> pendingWindow;
    int regionOverlaysShown = 0;
    int regionOverlaysHidden = 0;
    std::optional<Rect> regionShown;
    int effects = 0;

    struct Chooser : WindowChooser {
        ScriptedOverlays* owner;
        explicit Chooser(ScriptedOverlays* o)
            : owner(o) {}
        void cancel() override {
            if (owner->pendingWindow) {
                auto complete = std::move(owner->pendingWindow);
                owner->pendingWindow = nullptr;
                complete(std::nullopt);
            }
        }
    };
    struct Overlay : RegionOverlay {
        ScriptedOverlays* owner;
        explicit Overlay(ScriptedOverlays* o)
            : owner(o) {}
        void dismiss() override { ++owner->regionOverlaysHidden; }
    };

    std::unique_ptr<WindowChooser>
    presentWindowChooser(RefreshWindows refresh, std::function<void(std::optional<ShareableWindow>)>,
                         std::function<void(std::optional<uint32_t>)> onComplete) override {
        refresh([](std::vector<ShareableWindow>) {});
        if (answerWindowAtOnce) {
            onComplete(windowAnswer);
        } else {
            pendingWindow = std::move(onComplete);
        }
        return std::make_unique<Chooser>(this);
    }
    std::unique_ptr<RegionSelector>
    presentRegionSelector(QScreen*, std::function<void(std::optional<Rect>)> completion) override {
        completion(regionAnswer);
        return std::make_unique<RegionSelector>();
    }
    std::unique_ptr<RegionOverlay> showRegionOverlay(QScreen*, const Rect& region) override {
        ++regionOverlaysShown;
        regionShown = region;
        return std::make_unique<Overlay>(this);
    }
    std::unique_ptr<StartEffect> playStartEffect(QScreen*, double, std::function<void()> finished) override {
        ++effects;
        finished();
        return std::make_unique<StartEffect>();
    }
};

class RecordingTargets : public test::StateFixture {
protected:
    void SetUp() override {
        test::StateFixture::SetUp();
        m_state = makeState();
        m_state->setSessionsRoot(m_sessions.path().toStdString());
        m_state->sources()->setMicEnabled(false);
        m_state->setCaptureTargetPickers(m_overlays);
    }

    bool await(QCoro::Task<void> (AppState::*operation)()) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await (m_state.get()->*operation)();
            done = true;
        };
        auto task = run();
        return test::processUntil([&] { return done; }, 60s);
    }

    QStringList folders() const {
        return QDir(m_sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_sessions;
    std::shared_ptr<ScriptedOverlays> m_overlays = std::make_shared<ScriptedOverlays>();
    std::unique_ptr<AppState> m_state;
};

TEST_F(RecordingTargets, ACancelledWindowPickEndsTheStartSilently) {
    m_state->sources()->setSelectedMode(RecordingMode::window);
    m_state->setBlockingError(QStringLiteral("an old message"), MainPaletteControl::camera);
    ASSERT_TRUE(await(&AppState::startRecording));
    EXPECT_FALSE(m_state->lastBlockingError().has_value());
    EXPECT_FALSE(m_state->recording()->isStartingRecording());
    EXPECT_FALSE(m_state->recording()->isRecording());
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(RecordingTargets, TheRecordHotKeyCancelsAShowingWindowChooser) {
    m_state->sources()->setSelectedMode(RecordingMode::window);
    m_overlays->answerWindowAtOnce = false;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await m_state->startRecording();
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test::processUntil([&] { return m_state->isSelectingWindow(); }));
    // A second start while the chooser shows changes nothing; the record action closes it.
    m_state->requestStartRecording();
    m_state->performRecordAction();
    ASSERT_TRUE(test::processUntil([&] { return done; }));
    EXPECT_FALSE(m_state->isSelectingWindow());
    EXPECT_FALSE(m_state->recording()->isRecording());
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(RecordingTargets, AWindowThatIsGoneIsNamedInTheMessage) {
    m_state->sources()->setSelectedMode(RecordingMode::window);
    m_overlays->windowAnswer = 0x7ffffff0; // no such window
    ASSERT_TRUE(await(&AppState::startRecording));
    EXPECT_EQ(m_state->lastBlockingError().value_or(QString()),
              QStringLiteral("Selected window is no longer available."));
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(RecordingTargets, ARegionIsRecordedAtItsSizeUnderItsOverlay) {
    m_state->sources()->setSelectedMode(RecordingMode::region);
    m_state->settings()->setSelectedQuality(QualityPreset::auto_);
    m_overlays->regionAnswer = Rect(100, 50, 400, 300);
    ASSERT_TRUE(await(&AppState::startRecording));
    ASSERT_TRUE(m_state->recording()->isRecording())
        << m_state->lastBlockingError().value_or(QString()).toStdString();
    EXPECT_EQ(m_state->sources()->selectedRegion(), std::optional(Rect(100, 50, 400, 300)));
    EXPECT_EQ(m_overlays->regionShown, std::optional(Rect(100, 50, 400, 300)));
    EXPECT_EQ(m_overlays->effects, 1);
    const auto session = m_state->recording()->recordingSession();
    ASSERT_TRUE(session && session->displayRecorder && session->displayRecorder->streamConfig);
    EXPECT_EQ(session->displayRecorder->streamConfig->sourceRect, std::optional(Rect(100, 50, 400, 300)));
    QThread::msleep(600);
    ASSERT_TRUE(await(&AppState::stopRecording));
    EXPECT_GE(m_overlays->regionOverlaysHidden, 1);
    ASSERT_EQ(folders().size(), 1);
    const auto movie =
        std::filesystem::path((m_sessions.path() + QLatin1Char('/') + folders().front()).toStdString()) /
        "display.mov";
    const auto probe = test::probeMedia(movie);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("streams").at(0).at("width").get<int>(), 400);
    EXPECT_EQ(probe.at("streams").at(0).at("height").get<int>(), 300);
}

TEST_F(RecordingTargets, APauseIsInTheMetadataBeforeTheStop) {
    m_state->sources()->setSelectedMode(RecordingMode::screen);
    ASSERT_TRUE(await(&AppState::startRecording));
    ASSERT_TRUE(m_state->recording()->isRecording())
        << m_state->lastBlockingError().value_or(QString()).toStdString();
    QThread::msleep(300);
    m_state->recording()->togglePause();
    QThread::msleep(300);
    m_state->recording()->togglePause();
    // Read while the recording still runs: a recording killed now keeps its pause.
    ASSERT_EQ(folders().size(), 1);
    std::ifstream file(std::filesystem::path(m_sessions.path().toStdString()) /
                       folders().front().toStdString() / "metadata.json");
    const auto metadata = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(metadata.is_object());
    ASSERT_TRUE(metadata.contains("pauses"));
    EXPECT_EQ(metadata.at("pauses").size(), 1u);
    ASSERT_TRUE(await(&AppState::stopRecording));
}

TEST_F(RecordingTargets, ACancelledRegionLeavesNoOverlayAndNoFolder) {
    m_state->sources()->setSelectedMode(RecordingMode::region);
    ASSERT_TRUE(await(&AppState::startRecording));
    EXPECT_EQ(m_overlays->regionOverlaysShown, 0);
    EXPECT_FALSE(m_state->recording()->isRecording());
    EXPECT_FALSE(m_state->lastBlockingError().has_value());
    EXPECT_TRUE(folders().isEmpty());
}

// An editor opener that only counts what it was asked to open.
class CountingOpener : public EditorWindowOpener {
public:
    QWindow* openEditor(AppState&, const std::filesystem::path&) override {
        ++opened;
        return nullptr;
    }
    void closeEditor(QWindow*) override {}
    int opened = 0;
};

// What quitting finds running, and what it leaves: a running recording stopped with its files finished, a
// start under way run to its end and stopped (never half started), a window chooser cancelled with
// nothing recorded. No editor opens, and no recording starts afterwards. A plain stop opens the editor.
TEST_F(RecordingTargets, QuittingStopsWhatRunsAndLeavesFinishedFiles) {
    enum class Running { nothing, recording, startUnderWay, windowChooser };
    struct Case {
        const char* name;
        Running running;
        int folders;
    };
    const Case cases[] = {{"nothing", Running::nothing, 0},
                          {"a recording", Running::recording, 1},
                          {"a start under way", Running::startUnderWay, 1},
                          {"the window chooser", Running::windowChooser, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sessions;
        CountingOpener opener;
        m_state = makeState();
        m_state->setSessionsRoot(sessions.path().toStdString());
        m_state->sources()->setMicEnabled(false);
        m_state->setCaptureTargetPickers(m_overlays);
        m_state->setEditorWindowOpener(&opener);
        std::weak_ptr<DisplayRecorder> display;
        m_state->setRecorderBuilder(
            [&display](RecordingSession& session) { display = session.displayRecorder; });
        m_overlays->answerWindowAtOnce = c.running != Running::windowChooser;
        m_state->sources()->setSelectedMode(c.running == Running::windowChooser ? RecordingMode::window
                                                                                : RecordingMode::screen);
        bool started = false;
        auto start = [&]() -> QCoro::Task<void> {
            co_await m_state->startRecording();
            started = true;
        };
        std::optional<QCoro::Task<void>> starting;
        if (c.running == Running::recording) {
            ASSERT_TRUE(await(&AppState::startRecording));
            ASSERT_TRUE(m_state->recording()->isRecording());
            QThread::msleep(500);
        } else if (c.running != Running::nothing) {
            starting.emplace(start());
            ASSERT_TRUE(m_state->recording()->isStartingRecording());
            if (c.running == Running::windowChooser) {
                ASSERT_TRUE(test::processUntil([&] { return m_state->isSelectingWindow(); }));
            }
        }

        ASSERT_TRUE(await(&AppState::finishForQuit));
        EXPECT_TRUE(m_state->isQuitting());
        EXPECT_FALSE(m_state->recording()->isRecording());
        EXPECT_FALSE(m_state->recording()->isStartingRecording());
        EXPECT_FALSE(m_state->isSelectingWindow());
        EXPECT_EQ(m_state->recording()->recordingSession(), nullptr);
        EXPECT_TRUE(display.expired()) << "the display recorder still runs";
        EXPECT_EQ(started, c.running == Running::startUnderWay || c.running == Running::windowChooser);
        EXPECT_EQ(opener.opened, 0);
        QStringList made = QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(made.size(), c.folders) << made.join(QLatin1Char(' ')).toStdString();
        for (const QString& folder : made) {
            EXPECT_TRUE(finishedFolder((sessions.path() + QLatin1Char('/') + folder).toStdString()));
        }

        ASSERT_TRUE(await(&AppState::startRecording));
        EXPECT_FALSE(m_state->recording()->isRecording());
        EXPECT_EQ(QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), c.folders);
        m_state.reset();
    }

    // Outside a quit the stop hands the recording to the editor.
    CountingOpener opener;
    m_state = makeState();
    m_state->setSessionsRoot(m_sessions.path().toStdString());
    m_state->sources()->setMicEnabled(false);
    m_state->setEditorWindowOpener(&opener);
    m_state->sources()->setSelectedMode(RecordingMode::screen);
    ASSERT_TRUE(await(&AppState::startRecording));
    ASSERT_TRUE(m_state->recording()->isRecording())
        << m_state->lastBlockingError().value_or(QString()).toStdString();
    ASSERT_TRUE(await(&AppState::stopRecording));
    EXPECT_EQ(opener.opened, 1);
    ASSERT_EQ(folders().size(), 1);
    EXPECT_TRUE(finishedFolder((m_sessions.path() + QLatin1Char('/') + folders().front()).toStdString()));
    m_state.reset();
}

// A recorder whose file stops being writable a moment after the start.
class FailingWriter : public Recorder {
public:
    void prepare(const std::filesystem::path& folder, std::shared_ptr<RecordingClock>) override {
        m_folder = folder;
    }
    void start() override {
        m_thread = std::thread([this] {
            std::this_thread::sleep_for(300ms);
            reportWriteFailure(m_folder / "input.json", "No space left on device");
        });
    }
    void stop() noexcept override {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    ~FailingWriter() override { stop(); }

private:
    std::filesystem::path m_folder;
    std::thread m_thread;
};

TEST_F(RecordingTargets, AWriteFailureStopsTheRecordingWithItsMessage) {
    m_state->setRecorderBuilder(
        [](RecordingSession& session) { session.inputRecorder = std::make_shared<FailingWriter>(); });
    QSignalSpy finished(m_state.get(), &AppState::recordingFinished);
    ASSERT_TRUE(await(&AppState::startRecording));
    ASSERT_TRUE(m_state->recording()->isRecording());
    ASSERT_TRUE(test::processUntil([&] { return finished.count() == 1; }, 30s));
    EXPECT_FALSE(m_state->recording()->isRecording());
    EXPECT_EQ(m_state->lastBlockingError().value_or(QString()).toStdString(),
              "Quorvane stopped the recording because \"input.json\" couldn't be written: No space left on "
              "device.");
    EXPECT_TRUE(std::filesystem::exists(finished.at(0).at(0).toString().toStdString() + "/display.mov"));
}

// A window recording keeps the application the window belongs to (its desktop entry's name), which
// labels the clip in the editor.
TEST_F(RecordingTargets, AWindowKeepsTheNameOfItsApplication) {
    test::TemporaryFolder data("window-application");
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications" / "org.example.QvNotes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Quorvane Test Notes\nStartupWMClass=QvNotes\n";
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    test::TestWindow window(test::TestWindow::Options{120, 120, 320, 240, false, "draft.txt"});
    window.setClass("qvnotes", "QvNotes");
    window.showColour(0x2060c0);
    window.sync();
    m_state->sources()->setSelectedMode(RecordingMode::window);
    m_overlays->windowAnswer = window.id();
    const bool ended = await(&AppState::startRecording);
    qputenv("XDG_DATA_HOME", oldDataHome);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(m_state->recording()->isRecording())
        << m_state->lastBlockingError().value_or(QString()).toStdString();
    ASSERT_TRUE(m_state->sources()->selectedWindow());
    EXPECT_EQ(m_state->sources()->selectedWindow()->applicationName, "Quorvane Test Notes");
    EXPECT_EQ(m_state->sources()->selectedWindow()->title, "draft.txt");
    ASSERT_TRUE(await(&AppState::stopRecording));
}

// The webcam is recorded from the camera preview session (the synthetic camera: these machines have no
// V4L2 device), which the recording borrows and the stop lets go unless the recorder window still shows
// its preview.
class CameraRecording : public RecordingTargets {
protected:
    // The editor's side of the hand-over: the finished folder opens in the editor (not shown here), so
    // the main window is not brought back by the stop.
    struct EditorOpener : EditorWindowOpener {
        std::vector<std::filesystem::path> opened;
        QWindow* openEditor(AppState&, const std::filesystem::path& sessionDirectory) override {
            opened.push_back(sessionDirectory);
            return nullptr;
        }
        void closeEditor(QWindow*) override {}
    };

    void SetUp() override {
        qputenv(AppSources::kSyntheticCameraVariable, "1");
        RecordingTargets::SetUp();
        m_state->setEditorWindowOpener(&m_editor);
        m_state->setWindowPlacement(&m_windows);
    }
    void TearDown() override {
        m_state.reset();
        RecordingTargets::TearDown();
        qunsetenv(AppSources::kSyntheticCameraVariable);
    }

    EditorOpener m_editor;
    // Holds the stand-in for the recorder window, as the delegate holds the main window.
    RecordingWindowPlacement m_windows;
};

TEST_F(CameraRecording, TheWebcamIsRecordedFromThePreviewSessionAndReleasedAtTheStop) {
    struct Case {
        bool recorderWindowShown;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorderWindowShown ? "recorder window shown" : "no recorder window");
        QTemporaryDir sessions;
        m_state->setSessionsRoot(sessions.path().toStdString());
        std::optional<QWindow> recorderWindow;
        if (c.recorderWindowShown) {
            recorderWindow.emplace();
            m_windows.setMainWindow(&*recorderWindow);
            recorderWindow->resize(240, 160);
            recorderWindow->show();
            ASSERT_TRUE(test::processUntil([&] { return recorderWindow->isExposed(); }));
        }
        // A small picture keeps the person matte and the encoder light on a loaded machine.
        m_state->sources()->setSelectedCamera(
            CameraDevice{"synthetic:testsrc2=size=320x240:rate=30", "Small camera"});
        m_state->sources()->setCameraEnabled(true);

        ASSERT_TRUE(await(&AppState::startRecording));
        ASSERT_TRUE(m_state->recording()->isRecording())
            << m_state->lastBlockingError().value_or(QString()).toStdString();
        EXPECT_TRUE(m_state->sources()->hasWarmedUpScreenCapture());
        const std::shared_ptr<CameraSession> camera = m_state->sources()->cameraSession();
        ASSERT_TRUE(camera);
        EXPECT_TRUE(camera->isRunning()) << "the pre-roll waited for the camera";
        ASSERT_TRUE(m_state->recording()->recordingSession() &&
                    m_state->recording()->recordingSession()->webcamRecorder);
        // Turning the toggle off during the recording hides the preview but keeps the lent camera.
        m_state->sources()->setCameraEnabled(false);
        m_state->applyCameraEnabled(false);
        EXPECT_EQ(m_state->sources()->cameraSession(), camera);
        m_state->sources()->setCameraEnabled(true);
        const uint64_t seen = camera->frameCount();
        ASSERT_TRUE(test::processUntil([&] { return camera->frameCount() >= seen + 30; }, 30s));
        ASSERT_TRUE(await(&AppState::stopRecording));
        ASSERT_FALSE(m_editor.opened.empty());

        if (c.recorderWindowShown) {
            EXPECT_EQ(m_state->sources()->cameraSession(), camera)
                << "kept for the recorder window's preview";
            EXPECT_TRUE(camera->isRunning());
        } else {
            EXPECT_FALSE(m_state->sources()->cameraSession());
            EXPECT_FALSE(m_state->sources()->cameraPreviewVisible());
            EXPECT_TRUE(test::processUntil([&] { return !camera->isRunning(); }, 10s));
        }
        const QStringList made = QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(made.size(), 1);
        const std::filesystem::path folder =
            (sessions.path() + QLatin1Char('/') + made.front()).toStdString();
        const auto probe = test::probeMedia(folder / "webcam.mp4");
        ASSERT_FALSE(probe.empty()) << "no webcam.mp4";
        const auto& stream = probe.at("streams").at(0);
        EXPECT_EQ(stream.at("codec_name"), "h264");
        EXPECT_EQ(stream.at("width").get<int>(), 320);
        EXPECT_EQ(stream.at("height").get<int>(), 240);
        EXPECT_GE(test::probePackets(folder / "webcam.mp4").size(), 5u);
        std::ifstream file(folder / "metadata.json");
        const auto metadata = nlohmann::json::parse(file, nullptr, false);
        ASSERT_TRUE(metadata.is_object());
        EXPECT_EQ(metadata.value("webcam", false), true);
        EXPECT_TRUE(metadata.contains("webcamOverlay"));
        m_state->releaseCameraCapture(true);
    }
}

TEST_F(CameraRecording, ACameraThatCannotStartRefusesTheRecordingAndTakesTheRegionAway) {
    struct Case {
        bool syntheticCameraOffered;
        std::optional<CameraDevice> camera;
        QString message;
    } cases[] = {
        {false, std::nullopt, QStringLiteral("No camera is available for webcam recording.")},
        {true, CameraDevice{"synthetic:nosuchsource", "Broken camera"},
         QStringLiteral("Quorvane couldn't start the selected camera.")},
    };
    m_state->sources()->setSelectedMode(RecordingMode::region);
    m_overlays->regionAnswer = Rect(100, 50, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        if (c.syntheticCameraOffered) {
            qputenv(AppSources::kSyntheticCameraVariable, "1");
        } else {
            qunsetenv(AppSources::kSyntheticCameraVariable);
        }
        m_state->sources()->setSelectedCamera(c.camera);
        m_state->sources()->setCameraEnabled(true);
        const int hiddenBefore = m_overlays->regionOverlaysHidden;
        ASSERT_TRUE(await(&AppState::startRecording));
        EXPECT_EQ(m_state->lastBlockingError(), c.message);
        EXPECT_EQ(m_state->lastBlockingErrorAnchor(), MainPaletteControl::camera);
        EXPECT_FALSE(m_state->recording()->isRecording());
        EXPECT_FALSE(m_state->recording()->isStartingRecording());
        EXPECT_FALSE(m_state->hasRegionOverlay());
        EXPECT_GT(m_overlays->regionOverlaysHidden, hiddenBefore);
        EXPECT_TRUE(folders().isEmpty());
    }
}

} // namespace
} // namespace qv
