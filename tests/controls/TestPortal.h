#pragma once

// The desktop's settings portal for tests that choose the colour scheme: the stand-in qv-test-portal
// (QV_TEST_PORTAL, built with the controls' tests) on the session bus.

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace qv::test {

/// The test portal (qv-test-portal) on the session bus, answering `scheme` for the colour scheme until it
/// is told another one.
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

} // namespace qv::test
