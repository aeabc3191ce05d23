#pragma once

#include <cstdint>
#include <optional>

namespace qv {

// Counts consecutive clicks from presses: Qt Quick's mouse events carry no click count, and the second
// press of a double click arrives before the double-click event, so a view that acts on "the second
// press" counts itself. A press continues the series when it uses the same button, comes within
// `intervalMs` of the previous press and lies within `distance` of it on both axes; otherwise it starts a
// new series at 1. Any thread, one counter per view.
class ClickCounter {
public:
    ClickCounter(int intervalMs, double distance)
        : m_intervalMs(intervalMs)
        , m_distance(distance) {}

    // Records a press and returns its click count (1, 2, 3, …).
    int press(std::int64_t timeMs, double x, double y, int button);
    void reset() { m_last.reset(); }

private:
    struct Press {
        std::int64_t timeMs = 0;
        double x = 0;
        double y = 0;
        int button = 0;
        int count = 0;
    };

    int m_intervalMs;
    double m_distance;
    std::optional<Press> m_last;
};

} // namespace qv
