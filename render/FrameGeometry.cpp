#include "render/FrameGeometry.h"

#include "scene/SceneEvaluator.h"

#include <algorithm>
#include <cmath>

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

namespace {

bool hasArea(const Rect& r) {
    return r.size.width > 0 && r.size.height > 0;
}

} // namespace

Point pointOnZoomedScreen(Point p, const Rect& screen, const Rect& zoomed) {
    if (!hasArea(screen)) {
        return p;
    }
    return {zoomed.origin.x + zoomed.size.width * (p.x - screen.origin.x) / screen.size.width,
            zoomed.origin.y + zoomed.size.height * (p.y - screen.origin.y) / screen.size.height};
}

CursorRippleDescriptor rippleOnZoomedScreen(const CursorRippleDescriptor& ripple, const Rect& screen,
                                            const Rect& zoomed) {
    CursorRippleDescriptor out = ripple;
    if (hasArea(screen)) {
        out.center = pointOnZoomedScreen(ripple.center, screen, zoomed);
        out.radius = ripple.radius * zoomed.size.width / screen.size.width;
    }
    return out;
}

CursorRenderDescriptor cursorOnZoomedScreen(const CursorRenderDescriptor& cursor, const Rect& screen,
                                            const Rect& zoomed) {
    CursorRenderDescriptor out = cursor;
    if (hasArea(screen)) {
        out.drawOrigin = pointOnZoomedScreen(cursor.drawOrigin, screen, zoomed);
        out.size = {cursor.size.width * zoomed.size.width / screen.size.width,
                    cursor.size.height * zoomed.size.height / screen.size.height};
    }
    return out;
}

bool isRippleVisible(const CursorRippleDescriptor& ripple) {
    return ripple.radius > 0.5 && ripple.opacity > 0.01;
}

Rect webcamTargetRect(const Rect& presented, const Rect& canvas, double transitionProgress) {
    const double t = std::min(1.0, std::max(0.0, transitionProgress));
    return scaledRectFromNearestCorner(presented, canvas, 1 - 0.3 * t);
}

WebcamPlacement webcamPlacement(WebcamOverlayFrameType type, const Rect& target, Size pictureSize) {
    const Rect t = target.standardized();
    const double pw = pictureSize.width;
    const double ph = pictureSize.height;
    if (!(pw > 0 && ph > 0 && t.width() > 0 && t.height() > 0)) {
        return {t, t};
    }
    if (type == WebcamOverlayFrameType::rectangle) {
        const Rect fitted = SceneEvaluator::aspectFitRect(pictureSize, t);
        return {fitted, fitted};
    }
    const double k = std::max(t.height() / ph, t.width() / pw);
    const double w = pw * k;
    const double h = ph * k;
    return {t, Rect(t.midX() - w / 2, t.midY() - h / 2, w, h)};
}

} // namespace qv
