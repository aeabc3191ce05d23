#include "recorder_ui/WindowSelectionTarget.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qv {

double animationSeconds(WindowSelectionAnimation animation) {
    switch (animation) {
    case WindowSelectionAnimation::none:
        return 0;
    case WindowSelectionAnimation::retarget:
        return 0.12;
    case WindowSelectionAnimation::follow:
        return 0.07;
    }
    return 0;
}

WindowSelectionTarget::Update WindowSelectionTarget::update(std::optional<uint32_t> windowID,
                                                            std::optional<Rect> frame,
                                                            std::optional<std::string> title) {
    Update u;
    const bool sameWindow = windowID == m_windowID;
    bool frameChanged = false;
    if (!sameWindow) {
        frameChanged = true;
        u.animation = WindowSelectionAnimation::retarget;
    } else if (!m_frame && !frame) {
        frameChanged = false;
    } else if (!m_frame || !frame) {
        frameChanged = true;
        u.animation = WindowSelectionAnimation::retarget;
    } else if (*m_frame == *frame) {
        frameChanged = false;
    } else {
        const double moved = std::max(
            {std::abs(m_frame->minX() - frame->minX()), std::abs(m_frame->minY() - frame->minY()),
             std::abs(m_frame->width() - frame->width()), std::abs(m_frame->height() - frame->height())});
        frameChanged = moved >= 2.0;
        u.animation = frameChanged ? WindowSelectionAnimation::follow : WindowSelectionAnimation::none;
    }
    const std::optional<std::string> previousTitle = m_title;
    if (!sameWindow) {
        m_windowID = windowID;
    }
    if (frameChanged) {
        m_frame = frame;
    }
    m_title = title;
    u.windowChanged = !sameWindow;
    u.frame = m_frame;
    u.title = m_title;
    u.render = frameChanged || title != previousTitle;
    return u;
}

std::string windowSelectionAppTitle(const std::string& name) {
    size_t begin = 0;
    size_t end = name.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(name[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(name[end - 1]))) {
        --end;
    }
    return begin == end ? std::string("Window") : name.substr(begin, end - begin);
}

std::optional<Rect> highlightRect(const Rect& frame) {
    if (!(frame.width() > 0 && frame.height() > 0)) {
        return std::nullopt;
    }
    return Rect(frame.minX() - 2, frame.minY() - 2, frame.width() + 4, frame.height() + 4);
}

double highlightCornerRadius(const Rect& grown) {
    return std::min(0.5 * std::min(grown.width(), grown.height()), 12.0);
}

Point startButtonOrigin(const Rect& target, const std::vector<Rect>& monitors) {
    Rect area = target;
    const Point centre{target.midX(), target.midY()};
    const Rect* chosen = nullptr;
    for (const auto& m : monitors) {
        if (m.contains(centre)) {
            chosen = &m;
            break;
        }
    }
    if (chosen == nullptr) {
        double best = 0;
        for (const auto& m : monitors) {
            if (auto overlap = m.intersection(target)) {
                const double a = overlap->width() * overlap->height();
                if (a > best) {
                    best = a;
                    chosen = &m;
                }
            }
        }
    }
    if (chosen == nullptr && !monitors.empty()) {
        chosen = &monitors.front();
    }
    if (chosen != nullptr) {
        area = *chosen;
    }
    const double w = startButtonSize.width;
    const double h = startButtonSize.height;
    // The far edge is applied last: on a monitor smaller than the button it wins.
    const double x = std::min(std::max(target.midX() - w / 2, area.minX()), area.maxX() - w);
    const double y = std::min(std::max(target.midY() - h / 2, area.minY()), area.maxY() - h);
    return {x, y};
}

const ShareableWindow* windowAt(const std::vector<ShareableWindow>& windows, Point point) {
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        if (w->frame.contains(point)) {
            return &*w;
        }
    }
    return nullptr;
}

} // namespace qv
