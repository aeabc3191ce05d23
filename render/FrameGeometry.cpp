#include "render/FrameGeometry.h"

#include <algorithm>

namespace qv {

namespace {

double panFraction(double pan, double snapRatio) {
    if (snapRatio > 0 && snapRatio < 0.5) {
        return std::clamp((pan - snapRatio) / (1 - 2 * snapRatio), 0.0, 1.0);
    }
    return std::clamp(pan, 0.0, 1.0);
}

} // namespace

ZoomedScreen zoomedScreenRect(const Rect& screen, const Rect& content, const CameraValues& camera) {
    const double q = std::min(1.0, std::max(0.0, camera.transitionProgress));
    const double z = 1 + std::max(camera.zoomAmount - 1, 0.0) * q;
    const double sw = screen.size.width;
    const double sh = screen.size.height;
    const double mw = z * sw;
    const double mh = z * sh;
    const double cx = content.origin.x;
    const double cy = content.origin.y;
    const double cw = content.size.width;
    const double ch = content.size.height;
    const double slackX = (cw - std::min(mw, cw)) / 2;
    const double slackY = (ch - std::min(mh, ch)) / 2;
    const double loX = cx + slackX;
    const double loY = cy + slackY;
    const double hiX = cx + cw - slackX - mw;
    const double hiY = cy + ch - slackY - mh;
    const double fx = panFraction(camera.panTargetX, camera.snapRatio);
    const double fy = panFraction(camera.panTargetY, camera.snapRatio);
    ZoomedScreen result;
    result.rect = Rect(loX + fx * (hiX - loX), loY + fy * (hiY - loY), mw, mh);
    result.factorX = sw > 0 ? mw / sw : 1;
    result.factorY = sh > 0 ? mh / sh : 1;
    return result;
}

Rect scaledRectFromNearestCorner(const Rect& rect, const Rect& reference, double progress) {
    const Rect g = reference.standardized();
    if (!(progress > 0 && progress < 1) || !(g.width() > 0 && g.height() > 0)) {
        return rect;
    }
    const Rect r = rect.standardized();
    const double ax = r.midX() < g.midX() ? g.minX() : g.maxX();
    const double ay = r.midY() < g.midY() ? g.minY() : g.maxY();
    const double x0 = ax + (r.minX() - ax) * progress;
    const double x1 = ax + (r.maxX() - ax) * progress;
    const double y0 = ay + (r.minY() - ay) * progress;
    const double y1 = ay + (r.maxY() - ay) * progress;
    return Rect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

} // namespace qv
