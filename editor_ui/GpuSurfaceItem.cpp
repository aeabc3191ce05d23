#include "editor_ui/GpuSurfaceItem.h"

#include "render/GlRenderTarget.h"
#include "render/GlSceneRenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <exception>
#include <optional>
#include <string>

namespace qv {

// Lives on the render thread, with Qt Quick's OpenGL context current in every call but synchronize.
class GpuSurfaceRenderer : public QQuickFramebufferObject::Renderer {
public:
    void synchronize(QQuickFramebufferObject* item) override {
        auto* preview = static_cast<GpuSurfaceItem*>(item);
        m_bounds = Size{item->width(), item->height()};
        if (preview->m_handOff) {
            SurfaceFrameHandOff::Frame latest = preview->m_handOff->latest();
            if (latest.serial != 0 && latest.serial != m_serial) {
                m_serial = latest.serial;
                m_pending = std::move(latest);
            }
        }
        m_framesDrawn = preview->m_framesDrawn;
        if (m_failed && !preview->m_rendererFailed) {
            preview->m_rendererFailed = true;
            QMetaObject::invokeMethod(preview, "reportRendererFailure", Qt::QueuedConnection);
        }
    }

    void render() override {
        QOpenGLFramebufferObject* target = framebufferObject();
        bool fresh = false;
        if (m_pending) {
            if (!m_renderer && !m_failed) {
                std::string failure;
                m_renderer = GlSceneRenderer::create(m_pending->scene, &failure);
                m_failed = !m_renderer;
            }
            if (m_renderer) {
                m_renderer->update(m_pending->scene, m_pending->frame, m_pending->inputs);
                fresh = m_pending->frame.has_value();
            }
            m_pending.reset();
        }
        if (m_renderer && m_renderer->frame()) {
            try {
                // Qt Quick shows this framebuffer's texture with its first row at the top.
                m_renderer->draw(GlRenderTarget{target->handle(), target->width(), target->height(), true},
                                 m_bounds);
            } catch (const std::exception&) {
                // A GPU program the frame needs cannot be built (they are built as frames first need
                // them): the same end as a renderer that cannot be made, reported at the next
                // synchronise.
                m_renderer.reset();
                m_failed = true;
                fresh = false;
                update();
            }
            QQuickOpenGLUtils::resetOpenGLState();
            if (fresh && m_framesDrawn) {
                m_framesDrawn->fetch_add(1);
            }
        }
        if (!m_renderer || !m_renderer->frame()) {
            // Nothing to show yet (or nothing can be): the card's black.
            target->bind();
            QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
    }

private:
    std::unique_ptr<GlSceneRenderer> m_renderer;
    std::optional<SurfaceFrameHandOff::Frame> m_pending;
    uint64_t m_serial = 0;
    std::shared_ptr<std::atomic<uint64_t>> m_framesDrawn;
    bool m_failed = false;
    Size m_bounds;
};

GpuSurfaceItem::GpuSurfaceItem(QQuickItem* parent)
    : QQuickFramebufferObject(parent) {
    // The picture follows the item's size in device pixels.
    setTextureFollowsItemSize(true);
}

void GpuSurfaceItem::setViewModel(EditorViewModel* model) {
    if (m_model == model) {
        return;
    }
    if (m_model) {
        disconnect(m_model->playback(), nullptr, this, nullptr);
    }
    m_model = model;
    m_handOff = model ? model->playback()->frameHandOff() : nullptr;
    if (model) {
        connect(model->playback(), &EditorPlayback::previewFrameReady, this, &QQuickItem::update);
    }
    update();
    emit viewModelChanged();
}

void GpuSurfaceItem::reportRendererFailure() {
    if (m_failureReported) {
        return;
    }
    m_failureReported = true;
    emit rendererFailedChanged();
    if (m_model) {
        m_model->playback()->dropGpuSurface();
    }
}

QQuickFramebufferObject::Renderer* GpuSurfaceItem::createRenderer() const {
    return new GpuSurfaceRenderer();
}

} // namespace qv
