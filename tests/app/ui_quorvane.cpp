// The real program under the desktop harness: its window, closing it, links that bring it back, the
// stored onboarding flag across a restart, and the theme's colours in both appearances.

#include "ProgramTestSupport.h"

#include "app/PreferenceStore.h"
#include "web/AppAuthSession.h"
#include "web/FileSessionStore.h"

#include <QProcess>

#include <csignal>

namespace qv {
namespace {

using namespace std::chrono_literals;
// The program tests' helpers (ProgramTestSupport.h, DesktopTools.h) by their short names.
using namespace test;

using test::screenshotWhen;

// Whether the upper half of the picture holds white text (the title of the dark panels).
bool hasLightText(const QImage& image) {
    for (int y = 40; y < image.height() / 2 + 40 && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > 200) {
                return true;
            }
        }
    }
    return false;
}

const QString kQuorvane = QStringLiteral(QV_QUORVANE);

class QuorvaneProgram : public test::ProgramFixture {
protected:
    // The program's sign-in session is written to its owner-only file (the keyring holds none), so the
    // tests leave the desktop's shared keyring alone.
    void storeSession() {
        FileSessionStore store(m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) +
                               QStringLiteral("/Quorvane/QVAuthSession"));
        store.write(encodeStoredSession(test::sampleSession()));
    }

    void TearDown() override {
        ProgramFixture::TearDown();
        test::stopProcess(m_portal);
    }

    void startPortal(int scheme) {
        m_portal = std::make_unique<QProcess>();
        m_portal->setProcessEnvironment(m_environment);
        m_portal->start(QStringLiteral(QV_TEST_PORTAL), {QString::number(scheme)});
        ASSERT_TRUE(m_portal->waitForReadyRead(10000)) << "the stand-in portal did not start";
        ASSERT_TRUE(m_portal->readAll().startsWith("ready"));
    }

    bool running() {
        // Lets the process object notice an exit.
        return !m_quorvane->waitForFinished(200) && m_quorvane->state() == QProcess::Running;
    }

    // A second launch with `arguments`: it must hand them over and exit at once.
    void secondLaunch(const QStringList& arguments) {
        const auto result = runTool(kQuorvane, arguments, m_environment, 60000);
        EXPECT_EQ(result.exitCode, 0) << "the second process did not exit by itself";
    }

    std::unique_ptr<QProcess> m_portal;
};

TEST_F(QuorvaneProgram, ClosingKeepsItRunningAndLinksBringTheWindowBack) {
    const QString id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    const auto geometry = windowGeometry(id);
    EXPECT_EQ(geometry.width, 290);
    EXPECT_EQ(geometry.height, 430);
    ASSERT_TRUE(waitFor([&] { return wmState(id) == QStringLiteral("Normal"); }, 30s));
    // The window carries the application's icon for the task switcher: square pictures of several sizes
    // (width, height, then the pixels), the largest with the red record dot in its middle.
    const QString icon =
        runTool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("-notype"), QStringLiteral("_NET_WM_ICON")})
            .out;
    EXPECT_TRUE(icon.contains(QStringLiteral("Icon (16 x 16)"))) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains(QStringLiteral("Icon (64 x 64)"))) << icon.left(200).toStdString();
    // The sign-in screen: the fixed dark panel with its white title (saved once its fade-in is done).
    const QImage signIn = test::screenshotSettled(id, screenshotPath(QStringLiteral("signin")),
                                                  [](const QImage& image) { return hasLightText(image); });
    ASSERT_EQ(signIn.size(), QSize(290, 430));
    EXPECT_TRUE(hasLightText(signIn));
    EXPECT_TRUE(near(signIn.pixelColor(145, 320), QColor(0, 0, 0), 12))
        << signIn.pixelColor(145, 320).name().toStdString();

    // The title strip's close button: the window goes, the program stays.
    EXPECT_TRUE(clickUntil(id, 16, 14, [&] { return wmState(id) == QStringLiteral("Iconic"); }))
        << wmState(id).toStdString();
    EXPECT_TRUE(running());

    secondLaunch({QStringLiteral("quorvane://new-recording")});
    EXPECT_TRUE(
        waitFor([&] { return wmState(id) == QStringLiteral("Normal") && windowGeometry(id).viewable; }, 30s));
    EXPECT_TRUE(running());
    EXPECT_TRUE(hasLightText(screenshotWhen(id, screenshotPath(QStringLiteral("signin-after-link")),
                                            [](const QImage& image) { return hasLightText(image); })));

    // The window manager's close (Alt+F4 in openbox) does the same.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    // Typed through XTEST to the focused window, and Alt released after: a held Alt would turn later
    // clicks into the window manager's Alt-drag.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Alt_L")});
    EXPECT_TRUE(waitFor([&] { return wmState(id) == QStringLiteral("Iconic"); }, 30s))
        << wmState(id).toStdString();
    EXPECT_TRUE(running());

    // After the per-user registration, the desktop's opener hands links to the running program.
    const auto registered =
        runTool(QStringLiteral(QV_SOURCE_DIR "/scripts/register-url-handler"), {kQuorvane}, m_environment);
    ASSERT_EQ(registered.exitCode, 0);
    // The entry names the icon, which is installed in the user's hicolor theme at its sizes.
    const QString data = m_environment.value(QStringLiteral("XDG_DATA_HOME"));
    QFile entry(data + QStringLiteral("/applications/quorvane.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nIcon=quorvane\n"));
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage installed(data + QStringLiteral("/icons/hicolor/%1x%1/apps/quorvane.png").arg(size));
        EXPECT_EQ(installed.size(), QSize(size, size)) << size;
        if (size >= 32) {
            const QColor middle = installed.pixelColor(size / 2, size / 2);
            EXPECT_TRUE(middle.red() > 200 && middle.green() < 110) << size << middle.name().toStdString();
        }
    }
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/icons/hicolor/scalable/apps/quorvane.svg")));
    EXPECT_EQ(runTool(QStringLiteral("xdg-mime"),
                      {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/quorvane")},
                      m_environment)
                  .out.trimmed(),
              QStringLiteral("quorvane.desktop"));
    runTool(QStringLiteral("xdg-open"), {QStringLiteral("quorvane://open")}, m_environment, 60000);
    EXPECT_TRUE(
        waitFor([&] { return wmState(id) == QStringLiteral("Normal") && windowGeometry(id).viewable; }, 30s));

    // A plain second launch also shows the running one's window and exits.
    ASSERT_TRUE(clickUntil(id, 16, 14, [&] { return wmState(id) == QStringLiteral("Iconic"); }));
    secondLaunch({});
    EXPECT_TRUE(waitFor([&] { return wmState(id) == QStringLiteral("Normal"); }, 30s));
    EXPECT_TRUE(running());
}

// "--help" prints the usage and exits; an option the program does not know prints it as an error. Neither
// starts Quorvane: no window, and a later start is the first instance.
TEST_F(QuorvaneProgram, HelpAndUnknownOptionsPrintTheUsageAndExit) {
    struct Case {
        QStringList arguments;
        int exitCode;
        bool onStandardOutput;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, true},
        {{QStringLiteral("-h")}, 0, true},
        {{QStringLiteral("quorvane://open"), QStringLiteral("--help")}, 0, true},
        {{QStringLiteral("--verbose")}, 2, false},
        {{QStringLiteral("quorvane://open"), QStringLiteral("-x")}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(kQuorvane, c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000)) << "it started instead of exiting";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QString& usage = c.onStandardOutput ? out : err;
        EXPECT_TRUE(usage.startsWith(QStringLiteral("usage: quorvane"))) << usage.toStdString();
        EXPECT_TRUE((c.onStandardOutput ? err : out).isEmpty());
    }
    // None of them took the single instance: a plain start shows its own window.
    EXPECT_FALSE(startQuorvane().isEmpty());
}

// Signed in: the onboarding shows until "Continue" finishes it; the finished flag is stored, so the next
// start goes straight to the recorder window. The recorder window is a dark panel whatever the desktop's
// appearance: dark, light after a restart, and still after the desktop switches while it runs.
TEST_F(QuorvaneProgram, OnboardingFlagAndTheRecorderStaysDarkInBothAppearances) {
    storeSession();
    // Nothing left for the onboarding to ask: the consent to record input is given, and the harness's
    // sound server is named (the program's runtime folder is private), so "Continue" finishes it.
    PreferenceStore store(m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) +
                          QStringLiteral("/Quorvane/Quorvane.ini"));
    store.setBoolean(QStringLiteral("inputRecordingConsent"), true);
    store.sync();
    ASSERT_TRUE(
        PreferenceStore(store.fileName()).boolean(QStringLiteral("inputRecordingConsent")).value_or(false))
        << store.fileName().toStdString();
    test::nameSoundServer(m_environment);
    // The camera area's placeholder gradient, below the top scrim.
    const QPoint probe(145, 150);
    const QColor placeholder(37, 37, 44);
    auto showsRecorder = [&](const QImage& image) { return near(image.pixelColor(probe), placeholder, 4); };

    startPortal(1);
    QString id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    // The welcome page, once the stored session is read: its picture holds the red record dot.
    const auto welcome = [](const QImage& image) {
        for (int y = 100; y < 210 && y < image.height(); ++y) {
            const QColor c = image.pixelColor(145, y);
            if (c.red() > 200 && c.green() < 110 && c.blue() < 100) {
                return hasLightText(image);
            }
        }
        return false;
    };
    const QImage onboarding = screenshotWhen(id, screenshotPath(QStringLiteral("onboarding")), welcome);
    ASSERT_TRUE(welcome(onboarding));
    EXPECT_TRUE(near(onboarding.pixelColor(145, 60), QColor(0, 0, 0), 12));
    EXPECT_TRUE(hasLightText(onboarding));

    EXPECT_TRUE(clickUntil(id, 145, 430 - 40, [&] {
        return showsRecorder(screenshot(id, screenshotPath(QStringLiteral("recorder-dark"))));
    }));
    // The cross-fade settles in about 0.6 s.
    const QImage dark = screenshotWhen(id, screenshotPath(QStringLiteral("recorder-dark")), showsRecorder);
    EXPECT_TRUE(showsRecorder(dark)) << dark.pixelColor(probe).name().toStdString();

    test::stopProcess(m_quorvane);
    test::stopProcess(m_portal);
    startPortal(2);
    id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    const QImage light = screenshotWhen(id, screenshotPath(QStringLiteral("recorder-light")), showsRecorder);
    EXPECT_TRUE(showsRecorder(light)) << light.pixelColor(probe).name().toStdString();

    // The desktop switches to dark while Quorvane runs: nothing changes.
    m_portal->write("1\n");
    m_portal->waitForBytesWritten(2000);
    test::processUntil([] { return false; }, 500ms);
    const QImage switched =
        screenshotWhen(id, screenshotPath(QStringLiteral("recorder-dark-after-switch")), showsRecorder);
    EXPECT_TRUE(showsRecorder(switched));
}

} // namespace
} // namespace qv
