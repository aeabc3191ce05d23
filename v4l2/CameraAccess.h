#pragma once

#include <string>
#include <vector>

namespace qv {

// Whether this user may open the cameras. Linux has no camera prompt: access is the device nodes' file
// mode (usually root:video 0660), so the honest question is whether the video nodes open.
struct CameraAccess {
    std::vector<std::string> captureNodes; // video-capture nodes that opened
    std::vector<std::string> refusedNodes; // video nodes that refused to open for lack of access

    // Denied when no capture node opened and some node refused us: there is a camera (most likely)
    // that this user may not use. No video node at all is no denial.
    bool isDenied() const { return captureNodes.empty() && !refusedNodes.empty(); }

    // Tries to open each "video<N>" node in `deviceFolder` (read-write, non-blocking, as a capture
    // would), in node order. Never throws; any thread.
    static CameraAccess probe(const std::string& deviceFolder = "/dev");
};

} // namespace qv
