// J9: the user quits from the tray menu while a recording runs; the recording is stopped and its files
// finished (the pointer's and the input's included), and the process exits with status 0.

#include "Journey.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Whether `path` holds a JSON document.
bool readsAsJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(file.readAll()).isNull();
}

TEST_F(Journey, J9QuitFromTheTrayDuringARecordingFinishesIt) {
    ASSERT_NO_FATAL_FAILURE(startDesktop({.tray = true}));
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    ASSERT_NO_FATAL_FAILURE(startQuorvane({}, true));
    // Quorvane's icon in the tray (top right): a small window of its own.
    std::optional<QRect> icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& [id, where] : programWindows()) {
                if (where.viewable && where.width <= 64 && where.height <= 64 && where.y < 40 &&
                    where.x > m_desktop->screenSize().width() - 200) {
                    icon = QRect(where.x, where.y, where.width, where.height);
                }
            }
            return icon.has_value();
        },
        60s))
        << "no icon in the tray";
    // The main window from the tray icon's menu.
    // The tray menu: "Open Quorvane" first.
    QStringList before = programWindowIds();
    click(icon->center());
    ASSERT_TRUE(clickMenuRow(before, 0, QStringLiteral("tray-menu")));
    // The tray icon's window bears the program's name too: the main window is the large one.
    ASSERT_TRUE(waitUntil(
        [&] {
            const ToolResult found =
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(pid()), QStringLiteral("--name"),
                         QStringLiteral("^Quorvane$")});
            for (const QString& id : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (windowGeometry(id.trimmed()).height > 200) {
                    m_mainWindow = id.trimmed();
                }
            }
            return !m_mainWindow.isEmpty();
        },
        60s))
        << "the main window did not open";
    ASSERT_TRUE(waitUntil([&] { return recorderShows(); }, 120s)) << "the recorder window did not show";
    snapshot(QStringLiteral("recorder"));

    const QStringList sessionsBefore = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(sessionsBefore, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo(*session + QStringLiteral("/display.mov")).size() > 0; }, 60s));
    // Something to record: the pointer moves and clicks on the desktop, a key is typed.
    movePointer(QPoint(400, 700));
    click(QPoint(500, 800));
    press(QStringLiteral("a"));
    QThread::sleep(1);
    snapshot(QStringLiteral("recording"));

    // "Quit Quorvane" last.
    before = programWindowIds();
    click(icon->center());
    ASSERT_TRUE(clickMenuRow(before, -1, QStringLiteral("tray-menu-recording")));
    const auto status = waitForExit(120s);
    ASSERT_TRUE(status.has_value()) << "Quorvane did not exit";
    EXPECT_EQ(*status, 0);

    const auto duration = mediaDuration(*session + QStringLiteral("/display.mov"));
    EXPECT_TRUE(duration.has_value() && *duration > 1.0) << "display.mov was not finished";
    for (const char* name : {"metadata.json", "cursor.json", "input.json"}) {
        EXPECT_TRUE(readsAsJson(*session + QLatin1Char('/') + QLatin1String(name)))
            << name << " was not finished";
    }
}

} // namespace
} // namespace qv::test
