// The pickers under the desktop harness, with a compositing manager (xcompmgr) and without: the record hot
// key, the window chooser and the region selector driven with xdotool, the start effect, and the recording
// that follows (qv-test-pick runs them as the start flow does). Screenshots of every overlay in both forms
// go to build/<preset>/screenshots/pickers-*.png.

#include "x11/OverlaySupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

QString run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList& args) {
    run(QStringLiteral("xdotool"), args);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

QString shotPath(const QString& name) {
    const QString folder = QStringLiteral(QV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/pickers-") + name + QStringLiteral(".png");
}

QImage screenshot(const QString& name) {
    const QString path = shotPath(name);
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

QSize videoSize(const QString& file) {
    const QString out =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    const QStringList parts = out.split(QLatin1Char(','));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// The top of the window manager's stacking list, as a decimal window id.
QString topWindow() {
    const QString out =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    const QString last = out.section(QLatin1Char(','), -1).section(QLatin1Char(' '), -1).trimmed();
    bool ok = false;
    const qulonglong id = last.toULongLong(&ok, 16);
    return ok ? QString::number(id) : QString();
}

// A process whose stdout is read line by line.
class Tool {
public:
    explicit Tool(const QStringList& args) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QV_TEST_PICK), args);
        m_process.waitForStarted();
    }
    ~Tool() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The first line (from now on) that starts with `prefix`, or none after `limit`.
    std::optional<QString> waitLine(const QString& prefix, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            if (m_process.state() == QProcess::NotRunning && !m_process.canReadLine()) {
                return std::nullopt;
            }
            m_process.waitForReadyRead(50);
        }
        return std::nullopt;
    }
    int waitExit() {
        m_process.waitForFinished(30000);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    qint64 pid() const { return m_process.processId(); }
    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

struct TestWindow {
    std::unique_ptr<Tool> tool;
    QString id;
};

class PickersTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_composited = GetParam();
        m_form = m_composited ? QStringLiteral("composited") : QStringLiteral("plain");
        ASSERT_TRUE(m_dir.isValid());
        if (m_composited) {
            m_compositor.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(waitFor([] { return qv::compositingManagerRunning(); }, 10s));
        } else {
            ASSERT_FALSE(qv::compositingManagerRunning()) << "a compositing manager runs already";
        }
        m_first = openWindow(QStringLiteral("QvFirst"), 100, 120, 640, 480, QStringLiteral("#2f6fd0"));
        m_second = openWindow(QStringLiteral("QvSecond"), 820, 300, 500, 360, QStringLiteral("#c8402f"));
        ASSERT_FALSE(m_first.id.isEmpty());
        ASSERT_FALSE(m_second.id.isEmpty());
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
    }
    void TearDown() override {
        m_first.tool.reset();
        m_second.tool.reset();
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            if (!m_compositor.waitForFinished(3000)) {
                m_compositor.kill();
                m_compositor.waitForFinished();
            }
        }
        waitFor([] { return !qv::compositingManagerRunning(); }, 5s);
    }

    TestWindow openWindow(const QString& title, int x, int y, int w, int h, const QString& colour) {
        TestWindow t;
        t.tool = std::make_unique<Tool>(QStringList{QStringLiteral("--test-window"), title,
                                                    QString::number(x), QString::number(y),
                                                    QString::number(w), QString::number(h), colour});
        waitFor(
            [&] {
                const QString out =
                    run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QLatin1Char('^') + title + QLatin1Char('$')});
                t.id = out.section(QLatin1Char('\n'), 0, 0).trimmed();
                return !t.id.isEmpty();
            },
            15s);
        QThread::msleep(300); // the window manager places and maps it
        return t;
    }

    std::unique_ptr<Tool> startPicker(const QString& mode, int seconds = 2) {
        auto tool = std::make_unique<Tool>(
            QStringList{QStringLiteral("--mode"), mode, QStringLiteral("--root"),
                        m_dir.path() + QStringLiteral("/sessions"), QStringLiteral("--store"), storePath(),
                        QStringLiteral("--qv-record"), QStringLiteral(QV_RECORD), QStringLiteral("--seconds"),
                        QString::number(seconds)});
        EXPECT_TRUE(tool->waitLine(QStringLiteral("ready")));
        return tool;
    }
    void pressHotKey() { xdotool({QStringLiteral("key"), QStringLiteral("super+shift+r")}); }
    QString storePath() const { return m_dir.path() + QStringLiteral("/Quorvane.conf"); }
    int sessionCount() const {
        return QDir(m_dir.path() + QStringLiteral("/sessions"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    }

    bool m_composited = false;
    QString m_form;
    QTemporaryDir m_dir;
    QProcess m_compositor;
    TestWindow m_first;
    TestWindow m_second;
};

TEST_P(PickersTest, WindowChooserRecordsTheWindowUnderThePointer) {
    auto tool = startPicker(QStringLiteral("window"));
    pressHotKey();
    const auto presented = tool->waitLine(QStringLiteral("presented"));
    ASSERT_TRUE(presented);
    EXPECT_EQ(*presented, QStringLiteral("presented ") + m_form);

    // Onto the first window, then the second: the target follows.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    ASSERT_EQ(tool->waitLine(QStringLiteral("target")), QStringLiteral("target ") + m_first.id);
    // A click raises the clicked window through the window manager; the choice goes on.
    ASSERT_NE(topWindow(), m_first.id);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return topWindow() == m_first.id; }, 5s));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("1070"), QStringLiteral("480")});
    ASSERT_EQ(tool->waitLine(QStringLiteral("target")), QStringLiteral("target ") + m_second.id);
    const auto button = tool->waitLine(QStringLiteral("button"));
    ASSERT_TRUE(button);
    QThread::msleep(400); // the highlight's animation ends
    const QImage chooser = screenshot(QStringLiteral("window-chooser-") + m_form);
    ASSERT_FALSE(chooser.isNull());
    // The highlight's accent is drawn just outside the target's frame (x = 818, left of the window).
    const QColor ring = chooser.pixelColor(818, 480);
    EXPECT_GT(ring.blue(), ring.red()) << "no highlight left of the target";

    // The target moves under the pointer (as a window dragged by its owner does): the highlight goes with
    // it, and back.
    // Moves the target to (x, y) and waits for the highlight just left of its new place (as the window
    // manager put it) in the middle of its height.
    const auto geometry = [&] {
        const QString shell = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                              QStringLiteral("--shell"), m_second.id});
        const auto value = [&](const char* key) {
            const QRegularExpression re(QStringLiteral("\\b") + QString::fromLatin1(key) +
                                        QStringLiteral("=(-?\\d+)"));
            return re.match(shell).captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    };
    const auto moveAndFollow = [&](int x, int y, const QString& name) {
        const QRect before = geometry();
        xdotool({QStringLiteral("windowmove"), m_second.id, QString::number(x), QString::number(y)});
        return waitFor(
            [&] {
                const QRect now = geometry();
                if (now.topLeft() == before.topLeft()) {
                    return false; // not moved yet
                }
                const QColor c = screenshot(name).pixelColor(now.left() - 2, now.center().y());
                return c.blue() > c.red();
            },
            10s);
    };
    EXPECT_TRUE(moveAndFollow(880, 340, QStringLiteral("window-chooser-moved-") + m_form))
        << "the highlight did not follow the moved window";
    EXPECT_TRUE(moveAndFollow(820, 300, QStringLiteral("window-chooser-moved-back-") + m_form))
        << "the highlight did not follow the window back";
    QThread::msleep(400); // the start button's move ends

    const QStringList parts = button->split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 3);
    xdotool({QStringLiteral("mousemove"), parts[1], parts[2]});
    QThread::msleep(200);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(tool->waitLine(QStringLiteral("picked")), QStringLiteral("picked ") + m_second.id);
    const auto effect = tool->waitLine(QStringLiteral("effect"));
    ASSERT_TRUE(effect);
    EXPECT_EQ(*effect, m_composited ? QStringLiteral("effect composited") : QStringLiteral("effect skipped"));
    // Clicks pass through the effect to the windows beneath it (the window manager raises the clicked one).
    ASSERT_EQ(topWindow(), m_first.id);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("600"),
             QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(250);
    screenshot(QStringLiteral("start-effect-") + m_form);
    EXPECT_TRUE(waitFor([&] { return topWindow() == m_second.id; }, 3s));
    ASSERT_TRUE(tool->waitLine(QStringLiteral("effect-finished")));
    const auto recorded = tool->waitLine(QStringLiteral("recorded"), 60s);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(tool->waitExit(), 0);
    const QString folder = recorded->section(QLatin1Char(' '), 1);
    EXPECT_EQ(videoSize(folder + QStringLiteral("/display.mov")), QSize(500, 360));
}

// Whether a mapped window has the title `title`.
bool windowShows(const QString& title) {
    return !run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 QLatin1Char('^') + title + QLatin1Char('$')})
                .isEmpty();
}

bool regionOverlayShows() {
    return windowShows(QStringLiteral("Quorvane region overlay"));
}

TEST_P(PickersTest, RegionSelectorRecordsTheDraggedRegionAndRemembersIt) {
    // Long enough a recording to click beside the region while its overlay shows.
    auto tool = startPicker(QStringLiteral("region"), 6);
    pressHotKey();
    ASSERT_EQ(tool->waitLine(QStringLiteral("presented")), QStringLiteral("presented ") + m_form);
    QThread::msleep(300);
    screenshot(QStringLiteral("region-selector-empty-") + m_form);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200"),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (const char* step : {"400 300", "600 450", "701 501"}) {
        const QStringList xy = QString::fromLatin1(step).split(QLatin1Char(' '));
        xdotool({QStringLiteral("mousemove"), xy[0], xy[1]});
        QThread::msleep(60);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QThread::msleep(300);
    const QImage selecting = screenshot(QStringLiteral("region-selector-") + m_form);
    ASSERT_FALSE(selecting.isNull());
    // Inside the selection the first window shows undimmed; outside it is dimmed.
    const QColor inside = selecting.pixelColor(350, 250);
    const QColor outside = selecting.pixelColor(150, 150);
    EXPECT_GT(inside.blue(), outside.blue() + 40);

    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_EQ(tool->waitLine(QStringLiteral("region")), QStringLiteral("region 300 200 401 301"));
    ASSERT_TRUE(tool->waitLine(QStringLiteral("effect-finished")));
    QThread::msleep(700);
    const QImage overlay = screenshot(QStringLiteral("region-overlay-") + m_form);
    ASSERT_FALSE(overlay.isNull());
    // The region itself is never covered; the outline lies one pixel outside it. With a compositor the
    // rest of the screen is dimmed; without one it is left as it is.
    const QColor regionInside = overlay.pixelColor(300, 250);
    const QColor outline = overlay.pixelColor(299, 250);
    const QColor around = overlay.pixelColor(200, 250);
    EXPECT_GT(outline.green(), regionInside.green() + 30) << "no outline left of the region";
    if (m_composited) {
        EXPECT_LT(around.blue(), regionInside.blue() - 30);
    } else {
        EXPECT_NEAR(around.blue(), regionInside.blue(), 3);
    }
    // A click beside the region, on the first window, reaches that window through the overlay and the
    // window manager's frame around it.
    ASSERT_TRUE(regionOverlayShows());
    EXPECT_FALSE(windowShows(QStringLiteral("Quorvane region selector"))) << "the selector's veil stayed";
    xdotool({QStringLiteral("mousemove"), QStringLiteral("150"), QStringLiteral("550"),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_EQ(m_first.tool->waitLine(QStringLiteral("click")), QStringLiteral("click 150 550"))
        << "the click did not pass through the region overlay";
    EXPECT_TRUE(regionOverlayShows()) << "the overlay had gone before the click";
    const auto recorded = tool->waitLine(QStringLiteral("recorded"), 60s);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(tool->waitExit(), 0);
    EXPECT_EQ(videoSize(recorded->section(QLatin1Char(' '), 1) + QStringLiteral("/display.mov")),
              QSize(400, 300));
    QSettings store(storePath(), QSettings::IniFormat);
    EXPECT_EQ(store.value(QStringLiteral("RegionSelector.lastRegion")).toStringList(),
              (QStringList{QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("401"),
                           QStringLiteral("301")}));

    // The next selector starts with the stored region selected.
    auto again = startPicker(QStringLiteral("region"));
    pressHotKey();
    ASSERT_TRUE(again->waitLine(QStringLiteral("presented")));
    QThread::msleep(300);
    screenshot(QStringLiteral("region-selector-stored-") + m_form);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(again->waitLine(QStringLiteral("cancelled")));
}

TEST_P(PickersTest, EscapeCancelsBothPickersAndRecordsNothing) {
    {
        auto tool = startPicker(QStringLiteral("window"));
        pressHotKey();
        ASSERT_TRUE(tool->waitLine(QStringLiteral("presented")));
        xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
        ASSERT_TRUE(tool->waitLine(QStringLiteral("target")));
        // The keyboard focus is on another application's window.
        xdotool({QStringLiteral("windowfocus"), m_first.id});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(tool->waitLine(QStringLiteral("cancelled")));
        EXPECT_EQ(tool->waitExit(), 0);
    }
    {
        auto tool = startPicker(QStringLiteral("region"));
        pressHotKey();
        ASSERT_TRUE(tool->waitLine(QStringLiteral("presented")));
        QThread::msleep(300);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200"),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QStringLiteral("500"), QStringLiteral("400")});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(tool->waitLine(QStringLiteral("cancelled")));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_EQ(tool->waitExit(), 0);
    }
    EXPECT_EQ(sessionCount(), 0);
    EXPECT_FALSE(
        QSettings(storePath(), QSettings::IniFormat).contains(QStringLiteral("RegionSelector.lastRegion")));
}

INSTANTIATE_TEST_SUITE_P(Forms, PickersTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Composited") : std::string("Plain");
                         });

} // namespace
