#pragma once

#include "platform/PixelBuffer.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qv {

class CameraSession;

/// The live camera picture of the recorder window: the latest frame of a camera session drawn as a
/// texture, mirrored left to right and filling the item (cropped, never letterboxed). It never starts or
/// stops the session; its owner does.
///
/// The frame's pixels are handed to the scene graph as they are (a picture over the session's shared
/// buffer): the only copy is the texture upload of the renderer. The GUI thread only looks whether a new
/// frame arrived (a counter) and asks for a redraw.
class RecorderCameraPreviewView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    /// The session shown; none draws black.
    Q_PROPERTY(
        std::shared_ptr<qv::CameraSession> session READ session WRITE setSession NOTIFY sessionChanged FINAL)
    /// Frames drawn since the item was made (for tests and the benchmark).
    Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY framesDrawnChanged FINAL)
    /// Whether the camera stopped delivering: its session ended by itself (the device went away) or no
    /// new frame came for `kStallSeconds`. The last picture stays; the window says why it no longer moves.
    Q_PROPERTY(bool stopped READ stopped NOTIFY stoppedChanged FINAL)

public:
    explicit RecorderCameraPreviewView(QQuickItem* parent = nullptr);
    ~RecorderCameraPreviewView() override;

    const std::shared_ptr<CameraSession>& session() const { return m_session; }
    void setSession(const std::shared_ptr<CameraSession>& session);
    int framesDrawn() const { return m_framesDrawn; }
    bool stopped() const { return m_stopped; }

    /// How long a running camera may go without a new frame before it counts as stopped: far longer than
    /// the gap between two frames of a camera in poor light, short enough that a user notices at once.
    static constexpr double kStallSeconds = 2.0;

    /// The part of a `frameWidth` x `frameHeight` picture that fills a `width` x `height` item keeping its
    /// aspect ratio: the picture's middle, cropped at the two sides that stick out.
    static QRectF aspectFillSourceRect(QSizeF frame, QSizeF item);

signals:
    void sessionChanged();
    void framesDrawnChanged();
    void stoppedChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void poll();
    void updatePolling();
    void setStopped(bool stopped);

    std::shared_ptr<CameraSession> m_session;
    QTimer m_poll;
    uint64_t m_seenFrameCount = 0;
    QElapsedTimer m_sinceNewFrame; // since the last new frame, or since the session was given
    bool m_stopped = false;
    PixelBufferRef m_shownPixels; // the frame on screen (render side)
    int m_framesDrawn = 0;
};

} // namespace qv
