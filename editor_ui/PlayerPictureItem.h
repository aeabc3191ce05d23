#pragma once

#include "editor/EditorViewModel.h"
#include "platform/PixelBuffer.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace qv {

// The preview without the GPU renderer: the picture the editor's main player shows (the composed clip,
// or the plain recording), fitted into the item and centred, without any playback controls. Each
// playback tick (and the tick after every seek) takes the player's picture for that time.
class PlayerPictureItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::EditorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged FINAL)

public:
    explicit PlayerPictureItem(QQuickItem* parent = nullptr);

    EditorViewModel* viewModel() const { return m_model; }
    void setViewModel(EditorViewModel* model);
    // Pictures taken from the player and shown (for the benchmark and the tests).
    uint64_t framesShown() const { return m_framesShown; }
    // The item time of the picture shown (none before the first).
    std::optional<double> shownItemTime() const { return m_shownItemTime; }

signals:
    void viewModelChanged();
    void frameShown();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void pullPicture(double seconds);

    QPointer<EditorViewModel> m_model;
    PixelBufferRef m_picture;
    bool m_pictureChanged = false;
    uint64_t m_framesShown = 0;
    std::optional<double> m_shownItemTime;
};

} // namespace qv
