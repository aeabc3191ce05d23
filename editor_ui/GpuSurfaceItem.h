#pragma once

#include "editor/EditorViewModel.h"
#include "player/SurfaceFrameHandOff.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {

// The live GPU preview: a framebuffer-object item whose renderer lives on Qt Quick's render thread. In
// its synchronise step the renderer takes the latest frame the editor's playback handed over
// (EditorPlayback::frameHandOff) and draws it with a GlSceneRenderer made in Qt Quick's own OpenGL
// context, fitted into the item and centred on black. When no renderer can be made there, the item says
// so once (`rendererFailed`) and the editor falls back to the composed preview.
//
// The item's properties are read and written on the GUI thread; the renderer reads them only while the
// GUI thread waits for the synchronise step.
class GpuSurfaceItem : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::EditorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(bool rendererFailed READ rendererFailed NOTIFY rendererFailedChanged FINAL)

public:
    explicit GpuSurfaceItem(QQuickItem* parent = nullptr);

    EditorViewModel* viewModel() const { return m_model; }
    void setViewModel(EditorViewModel* model);
    bool rendererFailed() const { return m_rendererFailed; }
    // Frames drawn with a new picture from the hand-over, counted by the render thread (for the
    // benchmark and the tests).
    uint64_t framesDrawn() const { return m_framesDrawn->load(); }

    Renderer* createRenderer() const override;

signals:
    void viewModelChanged();
    void rendererFailedChanged();

private:
    friend class GpuSurfaceRenderer;
    Q_INVOKABLE void reportRendererFailure();

    QPointer<EditorViewModel> m_model;
    std::shared_ptr<SurfaceFrameHandOff> m_handOff;
    bool m_rendererFailed = false;
    bool m_failureReported = false;
    // Shared with the renderer, which may outlive the item by a frame.
    std::shared_ptr<std::atomic<uint64_t>> m_framesDrawn = std::make_shared<std::atomic<uint64_t>>(0);
};

} // namespace qv
