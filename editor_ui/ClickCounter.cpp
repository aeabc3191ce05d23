#include "editor_ui/ClickCounter.h"

#include <cmath>

namespace qv {

int ClickCounter::press(std::int64_t timeMs, double x, double y, int button) {
    int count = 1;
    if (m_last) {
        const std::int64_t elapsed = timeMs - m_last->timeMs;
        const bool continues = m_last->button == button && elapsed >= 0 && elapsed <= m_intervalMs &&
                               std::fabs(x - m_last->x) <= m_distance &&
                               std::fabs(y - m_last->y) <= m_distance;
        if (continues) {
            count = m_last->count + 1;
        }
    }
    m_last = Press{timeMs, x, y, button, count};
    return count;
}

} // namespace qv
