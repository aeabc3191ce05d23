// The colour-scheme preference read from a settings portal on the desktop's session bus.

#include "tests/controls/ControlsTestSupport.h"

#include "controls/ColorSchemeMonitor.h"
#include "controls/Theme.h"

#include <QSignalSpy>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

using test::Portal;

TEST(ColorSchemeMonitor, DarkWithoutAPortal) {
    test::application();
    ColorSchemeMonitor monitor;
    processUntil([] { return false; }, 300ms);
    EXPECT_TRUE(monitor.isDark());
}

TEST(ColorSchemeMonitor, FollowsThePortalAndItsChanges) {
    test::application();
    Portal portal(2);
    ASSERT_TRUE(portal.ready());
    ColorSchemeMonitor monitor;
    Theme theme;
    QSignalSpy changed(&monitor, &ColorSchemeMonitor::darkChanged);
    ASSERT_TRUE(processUntil([&] { return !monitor.isDark(); }, 30s)) << "the portal's light preference";

    portal.change(1);
    EXPECT_TRUE(processUntil([&] { return monitor.isDark(); }, 30s)) << "a change while running";
    portal.change(1);
    portal.change(0);
    EXPECT_TRUE(processUntil([&] { return !monitor.isDark(); }, 30s)) << "no preference is light";
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
} // namespace qv
