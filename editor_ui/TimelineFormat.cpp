#include "editor_ui/TimelineFormat.h"

#include "editor_ui/TimelineLayout.h"

namespace qv {

QString TimelineFormat::popoverLevel(double level) {
    return QString::fromStdString(formatZoomPopoverLevel(level));
}

QString TimelineFormat::playbackTime(double seconds) {
    return QString::fromStdString(formatPlaybackTime(seconds));
}

} // namespace qv
