#pragma once

#include <functional>

namespace qv {

// Progress of an export: a fraction from 0 to 1.
using ExportProgress = std::function<void(double fraction)>;

// Hands a task to the thread on which progress must be reported (the GUI thread in the application,
// which wraps its own event-loop post in this). Tasks are run in the order they were posted. An empty
// poster runs each task at once on the thread that reports.
using MainThreadPoster = std::function<void(std::function<void()> task)>;

} // namespace qv
