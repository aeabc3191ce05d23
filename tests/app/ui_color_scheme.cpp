// The colour-scheme preference read from a settings portal on the desktop's session bus.

#include "AppTestSupport.h"

#include "app/ColorSchemeMonitor.h"
#include "app/Theme.h"

#include <QProcess>
#include <QSignalSpy>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

class Portal {
public:
    explicit Portal(int scheme) {
        m_process.start(QStringLiteral(QV_TEST_PORTAL), {QString::number(scheme)});
        m_ready = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("ready");
    }
    ~Portal() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ready() const { return m_ready; }
    void change(int scheme) {
        m_process.write(QByteArray::number(scheme) + '\n');
        m_process.waitForBytesWritten(2000);
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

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
    processUntil([] { return false; }, 300ms);
    EXPECT_TRUE(monitor.isDark()) << "no preference is dark";
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace qv
