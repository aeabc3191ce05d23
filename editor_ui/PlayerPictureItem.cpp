#include "editor_ui/PlayerPictureItem.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace qv {

PlayerPictureItem::PlayerPictureItem(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void PlayerPictureItem::setViewModel(EditorViewModel* model) {
    if (m_model == model) {
        return;
    }
    if (m_model) {
        disconnect(m_model->playback(), nullptr, this, nullptr);
    }
    m_model = model;
    m_picture.reset();
    if (model) {
        connect(model->playback(), &EditorPlayback::ticked, this, &PlayerPictureItem::pullPicture);
        pullPicture(model->playback()->player().currentTime());
    }
    update();
    emit viewModelChanged();
}

void PlayerPictureItem::pullPicture(double seconds) {
    if (!m_model) {
        return;
    }
    const auto frame = m_model->playback()->player().frameAt(seconds);
    if (!frame || !frame->pixels || frame->pixels == m_picture) {
        return;
    }
    m_picture = frame->pixels;
    m_shownItemTime = frame->itemTime;
    m_pictureChanged = true;
    ++m_framesShown;
    update();
    emit frameShown();
}

QSGNode* PlayerPictureItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* image = static_cast<QSGImageNode*>(node);
    if (!m_picture || width() <= 0 || height() <= 0) {
        delete image;
        return nullptr;
    }
    if (!image) {
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        m_pictureChanged = true;
    }
    if (m_pictureChanged) {
        // The player's pictures are BGRA in memory, which is ARGB32 on this little-endian machine; composed
        // pictures are premultiplied (the plain recording is opaque, so the same format holds).
        const QImage wrapped(m_picture->data(), m_picture->width(), m_picture->height(),
                             static_cast<qsizetype>(m_picture->stride()),
                             QImage::Format_ARGB32_Premultiplied);
        image->setTexture(window()->createTextureFromImage(wrapped.copy()));
        m_pictureChanged = false;
    }
    const double pw = m_picture->width();
    const double ph = m_picture->height();
    const double f = std::min(width() / pw, height() / ph);
    const QRectF fitted((width() - pw * f) / 2, (height() - ph * f) / 2, pw * f, ph * f);
    image->setRect(fitted);
    image->setSourceRect(QRectF(0, 0, pw, ph));
    return image;
}

} // namespace qv
