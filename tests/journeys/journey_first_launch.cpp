// J1: a first launch. The user clicks "Sign In", approves in the browser, goes through the onboarding and
// reaches the recorder window; the next launch goes straight to it.

#include "Journey.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, J1FirstLaunchSignsInOnboardsAndComesBackToTheRecorder) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(useStandInWebApp());
    ASSERT_NO_FATAL_FAILURE(startQuorvane());

    ASSERT_TRUE(
        clickElement(QStringLiteral("Sign In"), QStringLiteral("push button"), QStringLiteral("Quorvane")))
        << "no Sign In button";
    snapshot(QStringLiteral("signing-in"));

    // The onboarding: each page's button until the recorder window shows. Its pages (a welcome, then one
    // per permission still missing) and the consent to record clicks and keys are answered as a user
    // who allows everything would.
    QStringList pressed;
    const bool reached = waitUntil(
        [&] {
            if (recorderShows()) {
                return true;
            }
            for (const char* button : {"Continue", "Allow"}) {
                const QString name = QString::fromLatin1(button);
                if (const auto element =
                        find(name, QStringLiteral("push button"), QStringLiteral("Quorvane"))) {
                    snapshot(QStringLiteral("onboarding-") + name.toLower());
                    if (clickElement(name, element->role, element->window, 5s)) {
                        pressed << name;
                        // The page moves on with an animation; the next look waits for the button to go.
                        waitUntil(
                            [&] {
                                const auto now = find(name, element->role, element->window);
                                return !now || now->extents != element->extents;
                            },
                            10s);
                    }
                    return false;
                }
            }
            return false;
        },
        180s);
    snapshot(QStringLiteral("recorder"));
    QStringList onScreen;
    for (const AccessibleElement& element : shown()) {
        onScreen << element.role + QLatin1Char(' ') + element.name;
    }
    ASSERT_TRUE(reached) << "the recorder window did not show; pressed: " << pressed.join(", ").toStdString()
                         << "; on screen: " << onScreen.join(", ").toStdString();
    EXPECT_FALSE(pressed.isEmpty()) << "the onboarding did not show";

    // Quit (Ctrl+Q on the main window) and launch again: straight to the recorder window, with no
    // sign-in and no onboarding on the way.
    activate(mainWindow());
    press(QStringLiteral("ctrl+q"));
    EXPECT_EQ(waitForExit(60s), std::optional<int>(0)) << "Ctrl+Q did not quit Quorvane";
    stopProcess(m_quorvane);
    ASSERT_NO_FATAL_FAILURE(startQuorvane());
    QStringList detours;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const char* other : {"Sign In", "Continue", "Allow"}) {
                if (find(QString::fromLatin1(other), {}, QStringLiteral("Quorvane")) &&
                    !detours.contains(QString::fromLatin1(other))) {
                    detours << QString::fromLatin1(other);
                    snapshot(QStringLiteral("second-launch-detour"));
                }
            }
            return recorderShows();
        },
        120s))
        << "the second launch did not reach the recorder window";
    EXPECT_TRUE(detours.isEmpty()) << "the second launch showed " << detours.join(", ").toStdString();
    snapshot(QStringLiteral("second-launch"));
}

} // namespace
} // namespace qv::test
