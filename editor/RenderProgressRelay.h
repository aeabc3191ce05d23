#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace qv {

class EditorViewModel;

// Carries an export's progress from the export's threads to the editor model on its GUI thread. Reports
// arrive on any thread; at most one hand-over to the GUI thread is pending at a time and it delivers the
// latest value reported (an older value never lands after a newer one). A render step opens the relay
// and closes it when it ends; what arrives while closed is dropped, so a late report cannot move the bar
// after the step is over. The model detaches it when it is destroyed.
class RenderProgressRelay {
public:
    explicit RenderProgressRelay(EditorViewModel* model);

    void open();
    // Closes the relay and returns the latest value reported while it was open (-1 when none).
    double close();
    void detach();

    // Any thread.
    void report(double fraction);

private:
    void deliver();

    std::mutex m_mutex;
    EditorViewModel* m_model; // guarded by m_mutex
    std::atomic<double> m_latest{-1};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_open{false};
};

} // namespace qv
