#pragma once

#include <QObject>

class QSocketNotifier;

namespace qv {

/// Turns SIGTERM (a session ending, `kill`) and SIGINT (Ctrl+C in the terminal that started Quorvane)
/// into `requested()` on the GUI thread, so that such a request quits as the Quit item does: a running
/// recording is stopped and its files finished first. Each signal is caught once: its handler then goes
/// back to the default, so a second request of the same kind ends the process at once.
///
/// One per process; GUI thread only.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers. Throws std::system_error when the process cannot make the pipe the
    /// handlers write to.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    /// A termination signal arrived (its number).
    void requested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace qv
