#pragma once

#include <string>
#include <vector>

namespace qv {

// A camera the system can see: a V4L2 video-capture node and the name its driver gives it.
struct CameraDevice {
    std::string path; // "/dev/video0"
    std::string name; // "HD Pro Webcam C920"
};

// The video-capture devices under /dev, in node order. Nodes that are no capture devices (a UVC camera's
// metadata node, encoders, radio) and nodes that cannot be opened are left out. Never throws.
std::vector<CameraDevice> listCameraDevices();

} // namespace qv
