#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// Whether this X display can be recorded at all. X11 has no permission gate for screen grabs, so the
// honest question is whether the server answers, offers the extensions the capture stream uses and
// shows at least one monitor.
struct ScreenCaptureSupport {
    bool serverAnswered = false;
    std::string serverProblem;                  // why the display could not be opened, when it could not
    std::vector<std::string> missingExtensions; // of "MIT-SHM", "DAMAGE", "Composite", in that order
    std::size_t monitorCount = 0;

    // True when a capture can start: the server answered with the extensions and a monitor.
    bool isUsable() const { return serverAnswered && missingExtensions.empty() && monitorCount > 0; }

    // Opens its own connection to `xDisplayName` ($DISPLAY when empty) and closes it again. Never
    // throws; blocks for a few round trips to the X server. Any thread.
    static ScreenCaptureSupport probe(const std::string& xDisplayName = "");
};

} // namespace qv
