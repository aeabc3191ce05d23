#include "Journey.h"

#include "tests/support/DesktopTools.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/QtTestApplication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <cstdio>

namespace qv::test {

using namespace std::chrono_literals;

namespace {

QString journeyName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised journey's name holds a "/".
    return info ? QString::fromUtf8(info->name()).replace(QLatin1Char('/'), QLatin1Char('-'))
                : QStringLiteral("journey");
}

QString screenshotFolder() {
    const QString folder = QStringLiteral(QV_BUILD_DIR "/screenshots/journeys");
    QDir().mkpath(folder);
    return folder;
}

QPoint pointerPosition() {
    const QString out =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
            .out;
    const auto number = [&](const char* name) {
        return QRegularExpression(QStringLiteral("(?m)^%1=(-?\\d+)$").arg(QLatin1String(name)))
            .match(out)
            .captured(1)
            .toInt();
    };
    return {number("X"), number("Y")};
}

// The places of the recorder window's controls in its fixed 290 x 430 layout, for as long as the window
// does not tell assistive technology their names: the control column is 12 from the sides and 26 from
// the bottom; from the bottom up the record button (38 high), the mode row (30) and the source row (42),
// 12 apart, each row in three tiles of equal width with 10 between them.
const struct {
    const char* name;
    QPoint place;
} kRecorderPlaces[] = {
    {"Camera", {53, 291}},  {"Microphone", {145, 291}}, {"System Audio", {237, 291}}, {"Screen", {53, 339}},
    {"Window", {145, 339}}, {"Area", {237, 339}},       {"Record", {145, 385}},
};

// The rows of text of a menu's picture, top to bottom, as bands of lines: a line is drawn on when a pixel
// inside the frame differs from the menu's ground; a band no more than 3 lines high that is drawn across
// the whole width is a separator, not a row (the row under the pointer is drawn across too, but is as
// high as a row of text).
std::vector<QRect> menuRows(const QImage& menu) {
    constexpr int kFrame = 3;
    const QColor ground = menu.pixelColor(kFrame + 1, menu.height() / 2);
    const auto drawn = [&](int x, int y) {
        const QColor c = menu.pixelColor(x, y);
        return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                   std::abs(c.blue() - ground.blue()) >
               48;
    };
    const int inner = menu.width() - 2 * kFrame;
    std::vector<QRect> rows;
    int top = -1;
    bool across = true;
    for (int y = kFrame; y <= menu.height() - kFrame; ++y) {
        int count = 0;
        int run = 0;
        int longest = 0;
        for (int x = kFrame; y < menu.height() - kFrame && x < menu.width() - kFrame; ++x) {
            run = drawn(x, y) ? run + 1 : 0;
            count += run > 0 ? 1 : 0;
            longest = std::max(longest, run);
        }
        if (count > 0) {
            if (top < 0) {
                top = y;
                across = true;
            }
            across = across && longest > inner * 6 / 10;
            continue;
        }
        if (top >= 0 && !(across && y - top <= 3)) {
            rows.emplace_back(kFrame, top, inner, y - top);
        }
        top = -1;
    }
    return rows;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return processUntil(condition, limit);
}

// ---- The desktop ----

JourneyDesktop::JourneyDesktop(const DesktopKind& kind)
    : m_size(kind.monitors == 2 ? QSize(3840, 1080) : QSize(1920, 1080)) {
    application();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_DESKTOP_SIZE"),
                       QStringLiteral("%1x%2").arg(m_size.width()).arg(m_size.height()));
    environment.insert(QStringLiteral("QV_DESKTOP_A11Y"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QV_DESKTOP_SOUND"),
                       kind.sound ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("QV_DESKTOP_COMPOSITOR"),
                       kind.compositor ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("QV_DESKTOP_TRAY"),
                       kind.tray ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("QV_DESKTOP_MONITORS"), QString::number(kind.monitors));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Inside the desktop: hand its environment out, then stay until this side closes the pipe (or dies).
    m_process.start(QStringLiteral(QV_SOURCE_DIR "/scripts/with-desktop"),
                    {QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("env -0 && printf 'QV_DESKTOP_READY\\0' && exec cat >/dev/null")});
    QByteArray output;
    const QByteArray ready("QV_DESKTOP_READY", 17); // with its NUL
    waitUntil(
        [&] {
            output += m_process.readAllStandardOutput();
            return output.contains(ready) || m_process.state() == QProcess::NotRunning;
        },
        120s);
    if (!output.contains(ready)) {
        return;
    }
    for (const QByteArray& entry : output.left(output.indexOf(ready)).split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0) {
            m_environment.insert(QString::fromUtf8(entry.left(equals)),
                                 QString::fromUtf8(entry.mid(equals + 1)));
        }
    }
    // This process takes the desktop's environment on, so the tools it runs work on that desktop.
    QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : m_environment.keys()) {
        if (!names.contains(name)) {
            names << name;
        }
    }
    for (const QString& name : names) {
        const QByteArray key = name.toLocal8Bit();
        const std::optional<QByteArray> before = qEnvironmentVariableIsSet(key.constData())
                                                     ? std::optional(qgetenv(key.constData()))
                                                     : std::nullopt;
        const std::optional<QByteArray> after = m_environment.contains(name)
                                                    ? std::optional(m_environment.value(name).toLocal8Bit())
                                                    : std::nullopt;
        if (before != after) {
            m_replaced.append({key, before});
            if (after) {
                qputenv(key.constData(), *after);
            } else {
                qunsetenv(key.constData());
            }
        }
    }
    m_ready = true;
}

JourneyDesktop::~JourneyDesktop() {
    for (const auto& [name, value] : m_replaced) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
    // The desktop ends when its command does, and its command when this side closes the pipe.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(60000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

// ---- The journey ----

void Journey::startDesktop(const DesktopKind& kind) {
    m_desktop = std::make_unique<JourneyDesktop>(kind);
    ASSERT_TRUE(m_desktop->isReady()) << "the journey's desktop did not start";
    m_accessibility =
        std::make_unique<AccessibilityBus>(m_desktop->variable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(m_accessibility->isConnected()) << "the desktop has no accessibility bus";
    m_feed = std::make_unique<LoopbackFeedServer>();
    ASSERT_TRUE(m_feed->isListening()) << "the update feed could not listen";
    const QByteArray current =
        R"({"version":")" QV_VERSION R"(","page":"https://quorvane.app/releases/)" QV_VERSION R"("})";
    for (const char* channel : {"/production/feed.json", "/beta/feed.json"}) {
        m_feed->answer(QLatin1String(channel), {200, current});
    }
    m_extraEnvironment.insert(QStringLiteral("QUORVANE_UPDATE_FEED_URL"), m_feed->base().toString());
    // A user's home has a Downloads folder.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Downloads")));
}

void Journey::TearDown() {
    if (m_desktop && m_desktop->isReady()) {
        snapshot(QStringLiteral("end"));
    }
    for (auto& peer : m_peers) {
        peer->closeWriteChannel();
        stopProcess(peer);
    }
    m_peers.clear();
    stopProcess(m_quorvane);
    m_feed.reset();
    m_accessibility.reset();
    m_desktop.reset();
}

QString Journey::home() const {
    return m_desktop->variable(QStringLiteral("HOME_FOR_TESTS"));
}

QString Journey::configFolder() const {
    return m_desktop->variable(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quorvane");
}

void Journey::rememberSignIn(const std::optional<QDateTime>& expiresAt) {
    // The folder is the user's alone, the file too: Quorvane reads nothing else.
    const QString folder = configFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // "expiresAt" counts seconds from 2001-01-01 UTC.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject session{
        {QStringLiteral("token"), QStringLiteral("journey-token")},
        {QStringLiteral("expiresAt"),
         double(reference.secsTo(expiresAt.value_or(QDateTime::currentDateTimeUtc().addDays(30))))},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")},
                                             {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                             {QStringLiteral("displayName"), QStringLiteral("Ada")}}}};
    QFile file(folder + QStringLiteral("/QVAuthSession"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(session).toJson(QJsonDocument::Compact));
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void Journey::rememberPreferences(const QVariantMap& values) {
    ASSERT_TRUE(QDir().mkpath(configFolder()));
    QSettings settings(configFolder() + QStringLiteral("/Quorvane.ini"), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) {
        settings.setValue(it.key(), it.value());
    }
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

QProcessEnvironment Journey::programEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A user's session, not the harness's: no switch of the in-process tests, no platform override, no
    // folder of the harness's own.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("QUORVANE_")) || name.startsWith(QLatin1String("QV_")) ||
            name.startsWith(QLatin1String("QT_")) || name == QLatin1String("XDG_STATE_HOME") ||
            name == QLatin1String("XDG_DOWNLOAD_DIR") || name == QLatin1String("HOME_FOR_TESTS") ||
            name == QLatin1String("BROWSER")) {
            environment.remove(name);
        }
    }
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(m_extraEnvironment);
    return environment;
}

void Journey::startQuorvane(const QStringList& arguments, bool inTray) {
    m_quorvane = std::make_unique<QProcess>();
    m_quorvane->setProcessEnvironment(programEnvironment());
    m_quorvane->setProcessChannelMode(QProcess::ForwardedChannels);
    // Started from the user's home folder, as a launcher (or a terminal) does.
    m_quorvane->setWorkingDirectory(home());
    m_quorvane->start(QStringLiteral(QV_QUORVANE), arguments);
    ASSERT_TRUE(m_quorvane->waitForStarted(30000)) << "quorvane did not start";
    if (inTray) {
        return;
    }
    const auto id = findWindow(QStringLiteral("Quorvane"), m_quorvane->processId(), 120s);
    ASSERT_TRUE(id.has_value()) << "no window titled Quorvane";
    m_mainWindow = *id;
    ASSERT_TRUE(waitUntil([&] { return windowGeometry(m_mainWindow).viewable; }, 60s));
}

std::optional<int> Journey::waitForExit(std::chrono::milliseconds limit) {
    if (!m_quorvane || !waitUntil([&] { return m_quorvane->state() == QProcess::NotRunning; }, limit)) {
        return std::nullopt;
    }
    return m_quorvane->exitStatus() == QProcess::NormalExit ? m_quorvane->exitCode() : -1;
}

QProcess& Journey::startProgram(const QString& program, const QStringList& arguments) {
    auto peer = std::make_unique<QProcess>();
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->start(program, arguments);
    EXPECT_TRUE(peer->waitForStarted(30000)) << program.toStdString() << " did not start";
    m_peers.push_back(std::move(peer));
    return *m_peers.back();
}

QStringList Journey::peerLines(QProcess& peer) {
    QStringList lines;
    while (peer.canReadLine()) {
        lines << QString::fromUtf8(peer.readLine()).trimmed();
    }
    // Kept for the next caller: lines read here are put back in front of later ones.
    QStringList& kept = m_peerOutput[&peer];
    kept << lines;
    return kept;
}

std::optional<QString> Journey::waitForPeerLine(QProcess& peer, const QString& prefix,
                                                std::chrono::milliseconds limit) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (const QString& line : peerLines(peer)) {
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return peer.state() == QProcess::NotRunning;
        },
        limit);
    return found;
}

void Journey::useStandInWebApp() {
    QProcess& webApp = startProgram(QStringLiteral(QV_WEBAPP_DEV), {});
    const auto address = waitForPeerLine(webApp, QStringLiteral("http://127.0.0.1:"));
    ASSERT_TRUE(address.has_value()) << "qv-webapp-dev did not start";
    m_extraEnvironment.insert(QStringLiteral("QUORVANE_WEB_BASE_URL"), *address);
    ASSERT_TRUE(m_scratch.isValid());
    const QString script = m_scratch.filePath(QStringLiteral("browser"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each address it is given goes to the log (what the browser showed), in the order given.
    file.write("#!/bin/sh\n"
               "# The user approves at once: the stand-in's page redirects back to Quorvane.\n"
               "printf '%s\\n' \"$1\" >>\"$0.log\"\n"
               "exec curl --silent --location --max-time 60 --noproxy '*' --output /dev/null \"$1\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_extraEnvironment.insert(QStringLiteral("BROWSER"), script);
}

QStringList Journey::browserLog() const {
    QFile log(m_scratch.filePath(QStringLiteral("browser.log")));
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ---- Finding things ----

std::vector<AccessibleElement> Journey::shown() {
    return m_quorvane ? m_accessibility->shownElements(m_quorvane->processId())
                      : std::vector<AccessibleElement>{};
}

std::optional<AccessibleElement> Journey::find(const QString& name, const QString& role,
                                               const QString& window) {
    // Of several, the last in the tree's order: Qt Quick draws later items over earlier ones, so a prompt
    // over a page wins over the page's own button of the same name.
    std::optional<AccessibleElement> found;
    for (const AccessibleElement& element : shown()) {
        if (element.name == name && (role.isEmpty() || element.role == role) &&
            (window.isEmpty() || element.window == window)) {
            found = element;
        }
    }
    return found;
}

std::string Journey::describeShown() {
    QStringList lines;
    for (const AccessibleElement& element : shown()) {
        lines << QStringLiteral("%1: %2 \"%3\"").arg(element.window, element.role, element.name);
    }
    return lines.join(QStringLiteral("; ")).toStdString();
}

std::optional<AccessibleElement> Journey::waitForElement(const QString& name, const QString& role,
                                                         const QString& window,
                                                         std::chrono::milliseconds limit) {
    std::optional<AccessibleElement> found;
    waitUntil([&] { return (found = find(name, role, window)).has_value(); }, limit);
    return found;
}

bool Journey::clickElement(const QString& name, const QString& role, const QString& window,
                           std::chrono::milliseconds limit) {
    // An element that fades in or out is still "shown" to assistive technology: click only one that has
    // come to rest where it is, as a person waits for a screen to stop moving.
    return waitUntil(
        [&] {
            const auto element = find(name, role, window);
            if (!element || !comesToRest(element->extents)) {
                return false;
            }
            const auto again = find(name, role, window);
            if (!again || again->extents != element->extents) {
                return false;
            }
            click(element->extents.center());
            return true;
        },
        limit);
}

bool Journey::comesToRest(const QRect& area, std::chrono::milliseconds limit) {
    QImage previous;
    return waitUntil(
        [&] {
            const QImage now =
                screenshot(QStringLiteral("root"), m_scratch.filePath(QStringLiteral("rest.png"))).copy(area);
            const bool same = !previous.isNull() && now == previous;
            previous = now;
            if (!same) {
                QThread::msleep(150);
            }
            return same;
        },
        limit);
}

void Journey::clickRecorderControl(const QString& name) {
    if (const auto element = find(name)) {
        click(element->extents.center());
        return;
    }
    for (const auto& control : kRecorderPlaces) {
        if (name == QLatin1String(control.name)) {
            click(mainWindowRect().topLeft() + control.place);
            return;
        }
    }
    ADD_FAILURE() << "no recorder control " << name.toStdString();
}

QStringList Journey::programWindowIds() {
    QStringList ids;
    for (const auto& [id, where] : programWindows()) {
        if (where.viewable) {
            ids << id;
        }
    }
    return ids;
}

bool Journey::clickMenuRow(const QStringList& before, int row, const QString& step,
                           std::chrono::milliseconds limit) {
    // Of the windows that opened, the tallest: a tooltip may open besides the menu.
    std::optional<std::pair<QString, WindowGeometry>> menu;
    if (!waitUntil(
            [&] {
                for (const auto& [id, where] : programWindows()) {
                    if (where.viewable && !before.contains(id) &&
                        (!menu || where.height > menu->second.height)) {
                        menu = std::pair(id, where);
                    }
                }
                return menu.has_value();
            },
            limit)) {
        ADD_FAILURE() << "no menu opened";
        return false;
    }
    const QRect area(menu->second.x, menu->second.y, menu->second.width, menu->second.height);
    // At rest once its rows stay where they are: the pixels alone may never settle (the recording menu
    // counts the seconds).
    std::vector<QRect> rows;
    if (!waitUntil(
            [&] {
                const std::vector<QRect> now = menuRows(
                    screenshot(QStringLiteral("root"), m_scratch.filePath(QStringLiteral("menu.png")))
                        .copy(area));
                const bool same = !now.empty() && now == rows;
                rows = now;
                if (!same) {
                    QThread::msleep(150);
                }
                return same;
            },
            30s)) {
        ADD_FAILURE() << "the menu did not come to rest";
        return false;
    }
    snapshotWindow(menu->first, step);
    const int index = row < 0 ? int(rows.size()) + row : row;
    if (index < 0 || index >= int(rows.size())) {
        ADD_FAILURE() << "the menu has " << rows.size() << " rows, not row " << row;
        return false;
    }
    click(area.topLeft() + rows[std::size_t(index)].center());
    return true;
}

QRect Journey::mainWindowRect() const {
    const WindowGeometry g = windowGeometry(m_mainWindow);
    return {g.x, g.y, g.width, g.height};
}

bool Journey::recorderShows() {
    static const QStringList otherScreens = {
        QStringLiteral("Sign In"), QStringLiteral("Signing in…"),          QStringLiteral("Continue"),
        QStringLiteral("Allow"),   QStringLiteral("Open System Settings"), QStringLiteral("Retry")};
    // The recorder's own status banner may offer "Retry" too (no sound server): the recorder has the
    // System Audio toggle, which no other screen has.
    bool otherScreen = false;
    bool recorderControls = false;
    for (const AccessibleElement& element : shown()) {
        if (element.window == QLatin1String("Quorvane")) {
            otherScreen = otherScreen || otherScreens.contains(element.name);
            recorderControls = recorderControls || element.name == QLatin1String("System Audio");
        }
    }
    if (otherScreen && !recorderControls) {
        return false;
    }
    // The record button's red dot, left of its title, in the row 366 to 404 from the top.
    const QImage image = screenshot(m_mainWindow, m_scratch.filePath(QStringLiteral("main.png")));
    for (int y = 379; y < 392 && y < image.height(); ++y) {
        for (int x = 12; x < 145 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 40 && c.green() < 100 && c.blue() > 30 && c.blue() < 90) {
                return true;
            }
        }
    }
    return false;
}

// ---- Pointer and keys ----

void Journey::movePointer(QPoint point) {
    // Relative steps: the server reports raw motion for them (absolute XTEST motion has none), as it
    // does for a real mouse, so the recording's pointer track sees the move.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QPoint delta = point - pointerPosition();
        if (delta.isNull()) {
            return;
        }
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                            QString::number(delta.x()), QString::number(delta.y())});
    }
    ADD_FAILURE() << "the pointer did not reach " << point.x() << "," << point.y();
}

void Journey::click(QPoint point, int button) {
    movePointer(point);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

void Journey::activate(const QString& id) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
}

void Journey::press(const QString& keys) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void Journey::drag(QPoint from, QPoint to) {
    movePointer(from);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        movePointer(from + (to - from) * i / kSteps);
    }
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
}

// ---- Pictures and files ----

QImage Journey::snapshot(const QString& step) {
    return snapshotWindow(QStringLiteral("root"), step);
}

QImage Journey::snapshotWindow(const QString& id, const QString& step) {
    const QString path = QStringLiteral("%1/%2-%3-%4.png")
                             .arg(screenshotFolder(), journeyName())
                             .arg(++m_step, 2, 10, QLatin1Char('0'))
                             .arg(step);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), id, path});
    return QImage(path);
}

QStringList Journey::sessionFolders() const {
    const QDir root(m_desktop->variable(QStringLiteral("XDG_DATA_HOME")) +
                    QStringLiteral("/Quorvane/Sessions"));
    QStringList folders;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        folders << root.filePath(name);
    }
    return folders;
}

std::optional<QString> Journey::waitForNewSession(const QStringList& before,
                                                  std::chrono::milliseconds limit) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (const QString& folder : sessionFolders()) {
                if (!before.contains(folder)) {
                    found = folder;
                }
            }
            return found.has_value();
        },
        limit);
    return found;
}

std::vector<std::pair<QString, WindowGeometry>> Journey::programWindows() {
    std::vector<std::pair<QString, WindowGeometry>> windows;
    const ToolResult found =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid())});
    for (const QString& id : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        windows.emplace_back(id.trimmed(), windowGeometry(id.trimmed()));
    }
    return windows;
}

std::optional<QString> Journey::waitForWindowOfSize(QSize size, std::chrono::milliseconds limit) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (const auto& [id, where] : programWindows()) {
                if (where.viewable && where.width == size.width() && where.height == size.height()) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

std::optional<QString> Journey::waitForWindow(const QString& title, std::chrono::milliseconds limit) {
    return findWindow(title, pid(), limit);
}

void Journey::signedInBefore(const QVariantMap& preferences, const std::optional<QDateTime>& expiresAt) {
    ASSERT_NO_FATAL_FAILURE(rememberSignIn(expiresAt));
    QVariantMap values{{QStringLiteral("hasCompletedOnboarding_v2"), true},
                       {QStringLiteral("inputRecordingConsent"), true}};
    values.insert(preferences);
    ASSERT_NO_FATAL_FAILURE(rememberPreferences(values));
}

void Journey::startAtTheRecorder() {
    ASSERT_NO_FATAL_FAILURE(startQuorvane());
    ASSERT_TRUE(waitUntil([&] { return recorderShows(); }, 120s)) << "the recorder window did not show";
    snapshot(QStringLiteral("recorder"));
}

std::optional<double> mediaDuration(const QString& file) {
    const nlohmann::json probe = probeMedia(file.toStdString());
    if (!probe.contains("format") || !probe["format"].contains("duration")) {
        return std::nullopt;
    }
    return std::stod(probe["format"]["duration"].get<std::string>());
}

std::optional<QSize> videoSize(const QString& file) {
    const nlohmann::json probe = probeMedia(file.toStdString());
    for (const auto& stream : probe.value("streams", nlohmann::json::array())) {
        if (stream.value("codec_type", "") == "video") {
            return QSize(stream.value("width", 0), stream.value("height", 0));
        }
    }
    return std::nullopt;
}

} // namespace qv::test
