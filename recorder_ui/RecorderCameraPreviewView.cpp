#include "recorder_ui/RecorderCameraPreviewView.h"

#include "v4l2/CameraSession.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>

namespace qv {

namespace {

// The root node: black behind, the picture in front (absent until the first frame).
class PreviewNode : public QSGSimpleRectNode {
public:
    QSGSimpleTextureNode* picture = nullptr;
};

} // namespace

RecorderCameraPreviewView::RecorderCameraPreviewView(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    // A new frame is looked for a little more often than the camera's 30 fps, so none waits long.
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, &RecorderCameraPreviewView::poll);
}

RecorderCameraPreviewView::~RecorderCameraPreviewView() = default;

void RecorderCameraPreviewView::setSession(const std::shared_ptr<CameraSession>& session) {
    if (session == m_session) {
        return;
    }
    m_session = session;
    m_seenFrameCount = 0;
    m_sinceNewFrame.start();
    setStopped(false);
    updatePolling();
    update();
    emit sessionChanged();
}

void RecorderCameraPreviewView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) {
        updatePolling();
    }
}

void RecorderCameraPreviewView::updatePolling() {
    if (m_session && isVisible() && window()) {
        m_poll.start();
    } else {
        m_poll.stop();
    }
}

void RecorderCameraPreviewView::poll() {
    if (!m_session) {
        return;
    }
    if (m_session->frameCount() != m_seenFrameCount) {
        m_seenFrameCount = m_session->frameCount();
        m_sinceNewFrame.start();
        setStopped(false);
        update();
        return;
    }
    // A session that ended by itself reports why; one whose device simply stays silent does not.
    const bool ended = m_session->lastError().has_value() && !m_session->isRunning();
    setStopped(ended || m_sinceNewFrame.elapsed() > static_cast<qint64>(kStallSeconds * 1000));
}

void RecorderCameraPreviewView::setStopped(bool stopped) {
    if (m_stopped != stopped) {
        m_stopped = stopped;
        emit stoppedChanged();
    }
}

QRectF RecorderCameraPreviewView::aspectFillSourceRect(QSizeF frame, QSizeF item) {
    if (frame.isEmpty() || item.isEmpty()) {
        return QRectF(QPointF(0, 0), frame);
    }
    const double frameAspect = frame.width() / frame.height();
    const double itemAspect = item.width() / item.height();
    if (frameAspect > itemAspect) {
        const double width = frame.height() * itemAspect;
        return QRectF((frame.width() - width) / 2, 0, width, frame.height());
    }
    const double height = frame.width() / itemAspect;
    return QRectF(0, (frame.height() - height) / 2, frame.width(), height);
}

QSGNode* RecorderCameraPreviewView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<PreviewNode*>(oldNode);
    if (!node) {
        node = new PreviewNode;
        node->setColor(Qt::black);
    }
    const QRectF bounds = boundingRect();
    node->setRect(bounds);

    std::optional<CameraFrame> frame = m_session ? m_session->latestFrame() : std::nullopt;
    if (!frame || !frame->pixels) {
        if (node->picture) {
            node->removeChildNode(node->picture);
            delete node->picture;
            node->picture = nullptr;
        }
        m_shownPixels.reset();
        return node;
    }
    if (frame->pixels != m_shownPixels || !node->picture) {
        // A picture over the frame's own buffer: the buffer stays alive (and out of its pool) until the
        // texture has taken its pixels and lets the picture go.
        auto* keep = new PixelBufferRef(frame->pixels);
        const PixelBuffer& pixels = *frame->pixels;
        const QImage image(
            pixels.data(), pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.stride()),
            QImage::Format_RGB32, [](void* p) { delete static_cast<PixelBufferRef*>(p); }, keep);
        QSGTexture* texture = window()->createTextureFromImage(image);
        if (!node->picture) {
            node->picture = new QSGSimpleTextureNode;
            node->picture->setOwnsTexture(true);
            node->picture->setFiltering(QSGTexture::Linear);
            // The preview is a mirror: people expect to see themselves as in a mirror.
            node->picture->setTextureCoordinatesTransform(QSGSimpleTextureNode::MirrorHorizontally);
            node->appendChildNode(node->picture);
        }
        node->picture->setTexture(texture);
        m_shownPixels = frame->pixels;
        ++m_framesDrawn;
        QMetaObject::invokeMethod(this, &RecorderCameraPreviewView::framesDrawnChanged, Qt::QueuedConnection);
    }
    node->picture->setRect(bounds);
    node->picture->setSourceRect(
        aspectFillSourceRect(QSizeF(frame->pixels->width(), frame->pixels->height()), bounds.size()));
    return node;
}

} // namespace qv
