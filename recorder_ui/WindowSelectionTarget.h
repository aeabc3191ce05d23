#pragma once

#include "model/Geometry.h"
#include "x11/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// How a change of the window chooser's highlight is shown.
enum class WindowSelectionAnimation : uint8_t {
    none,     // at once
    retarget, // 0.12 s, another window (or none)
    follow,   // 0.07 s, the same window moved or resized
};
double animationSeconds(WindowSelectionAnimation animation);

// The window chooser's target: which window is highlighted, the frame shown for it and its title. Frames
// are in root pixels (top-left origin). Pure bookkeeping; no windows.
class WindowSelectionTarget {
public:
    struct Update {
        bool windowChanged = false;
        bool render = false; // the highlight must be drawn again
        std::optional<Rect> frame;
        std::optional<std::string> title;
        WindowSelectionAnimation animation = WindowSelectionAnimation::none;
    };

    // The target update for a hit (window number and frame, each optional) and its title: a different
    // window is retargeted; the same window's frame is followed only when some edge or side moved by 2
    // pixels or more; the highlight is drawn again unless the frame and the title are unchanged.
    Update update(std::optional<uint32_t> windowID, std::optional<Rect> frame,
                  std::optional<std::string> title);

    const std::optional<uint32_t>& currentWindowID() const { return m_windowID; }
    const std::optional<Rect>& currentDisplayFrame() const { return m_frame; }
    const std::optional<std::string>& currentAppTitle() const { return m_title; }

private:
    std::optional<uint32_t> m_windowID;
    std::optional<Rect> m_frame;
    std::optional<std::string> m_title;
};

// The title shown above the start button: the owning application's name trimmed of white space, or
// "Window" when there is none.
std::string windowSelectionAppTitle(const std::string& applicationName);

// The rounded outline drawn around a target: the frame grown by 2 on every side; none for an empty frame.
std::optional<Rect> highlightRect(const Rect& frame);
double highlightCornerRadius(const Rect& grown);

// The start button's origin (300 x 102), centred on the target and kept inside the monitor that holds the
// target's centre (else the one it overlaps most, else the first; the whole target when no monitor).
Point startButtonOrigin(const Rect& target, const std::vector<Rect>& monitors);
inline constexpr Size startButtonSize{300, 102};

// The window the pointer at `point` is over: the top-most of `windows` (the window manager's stacking
// order, bottom to top, as the sources list them) whose frame holds `point` (minimum edges inside,
// maximum edges outside); none over the desktop. Windows left out of the list never hide the ones behind.
const ShareableWindow* windowAt(const std::vector<ShareableWindow>& windows, Point point);

} // namespace qv
