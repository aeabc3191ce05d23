// J1: a first launch. The user clicks "Sign In", approves in the browser, goes through the onboarding and
// reaches the recorder window; the next launch goes straight to it. The same first launch with the
// keyboard alone: every screen's button shows the focus ring and Return or Space presses it.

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

// Whether the screen shows the keyboard's focus ring around `button`: the ring is drawn in the accent
// colour just outside the control, on the dark panel, so the middle of its top and bottom edges are a
// saturated colour that the panel a few pixels further out is not.
bool ringAround(const QImage& screen, const QRect& button) {
    int ringed = 0;
    for (const int y : {button.top() - 2, button.bottom() + 2}) {
        for (int x = button.left() + button.width() / 4; x < button.right() - button.width() / 4; ++x) {
            const QColor ring = screen.pixelColor(x, y);
            const QColor outside = screen.pixelColor(x, y < button.top() ? y - 6 : y + 6);
            ringed +=
                ring.hsvSaturation() > 100 && ring.value() > 100 && outside.hsvSaturation() < 60 ? 1 : 0;
        }
    }
    return ringed > button.width() / 2; // most of both edges
}

TEST_F(Journey, J1TheKeyboardAloneSignsInAndOnboards) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(useStandInWebApp());
    ASSERT_NO_FATAL_FAILURE(startQuorvane());
    const auto signIn =
        waitForElement(QStringLiteral("Sign In"), QStringLiteral("push button"), QStringLiteral("Quorvane"));
    ASSERT_TRUE(signIn.has_value()) << describeShown();
    activate(mainWindow());
    // The keyboard starts on "Sign In", and says so.
    ASSERT_TRUE(waitUntil(
        [&] {
            return comesToRest(signIn->extents) &&
                   ringAround(snapshot(QStringLiteral("sign-in-focused")), signIn->extents);
        },
        30s))
        << "no focus ring around Sign In";
    // Tab moves on from it (the ring goes), Shift+Tab comes back to it.
    press(QStringLiteral("Tab"));
    EXPECT_TRUE(
        waitUntil([&] { return !ringAround(snapshot(QStringLiteral("sign-in-tab")), signIn->extents); }, 30s))
        << "Tab left the ring on Sign In";
    press(QStringLiteral("shift+Tab"));
    EXPECT_TRUE(waitUntil(
        [&] { return ringAround(snapshot(QStringLiteral("sign-in-back-tab")), signIn->extents); }, 30s))
        << "Shift+Tab did not come back to Sign In";
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !browserLog().isEmpty(); }, 60s))
        << "Return did not start the sign-in";

    // Each page of the onboarding, and the consent question: the button has the ring, Return presses
    // "Continue", Space presses "Allow".
    QStringList pressed;
    const bool reached = waitUntil(
        [&] {
            if (recorderShows()) {
                return true;
            }
            for (const char* button : {"Continue", "Allow"}) {
                const QString name = QString::fromLatin1(button);
                const auto element = find(name, QStringLiteral("push button"), QStringLiteral("Quorvane"));
                if (!element || !comesToRest(element->extents)) {
                    continue;
                }
                const bool ringed =
                    ringAround(snapshot(name.toLower() + QStringLiteral("-focused")), element->extents);
                if (!ringed) {
                    // The bus may still name the last page's button while the recorder fades in.
                    const auto still = find(name, element->role, element->window);
                    if (recorderShows() || !still || still->extents != element->extents) {
                        return false;
                    }
                    ADD_FAILURE() << "no focus ring around " << button;
                    return true;
                }
                press(name == QLatin1String("Allow") ? QStringLiteral("space") : QStringLiteral("Return"));
                pressed << name;
                // The page moves on with an animation; the next look waits for the button to go.
                waitUntil(
                    [&] {
                        const auto now = find(name, element->role, element->window);
                        return !now || now->extents != element->extents;
                    },
                    10s);
                return false;
            }
            return false;
        },
        180s);
    snapshot(QStringLiteral("recorder"));
    ASSERT_TRUE(reached && recorderShows())
        << "the keyboard did not reach the recorder window; pressed: " << pressed.join(", ").toStdString()
        << "; on screen: " << describeShown();
    EXPECT_TRUE(pressed.contains(QStringLiteral("Continue"))) << pressed.join(", ").toStdString();
    EXPECT_TRUE(pressed.contains(QStringLiteral("Allow"))) << pressed.join(", ").toStdString();
}

} // namespace
} // namespace qv::test
