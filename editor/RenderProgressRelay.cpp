#include "editor/RenderProgressRelay.h"

#include "editor/EditorViewModel.h"

#include <QMetaObject>

namespace qv {

RenderProgressRelay::RenderProgressRelay(EditorViewModel* model)
    : m_model(model) {}

void RenderProgressRelay::open() {
    m_latest = -1;
    m_open = true;
}

double RenderProgressRelay::close() {
    m_open = false;
    return m_latest.exchange(-1);
}

void RenderProgressRelay::detach() {
    const std::lock_guard lock(m_mutex);
    m_model = nullptr;
}

void RenderProgressRelay::report(double fraction) {
    if (!m_open) {
        return;
    }
    m_latest = fraction;
    if (m_pending.exchange(true)) {
        return; // the pending hand-over will carry this value
    }
    const std::lock_guard lock(m_mutex);
    if (m_model == nullptr) {
        return;
    }
    // The model outlives the queued call or takes it with it: a deleted receiver's queued calls are
    // dropped, and the model detaches (under the lock) before it goes.
    QMetaObject::invokeMethod(
        m_model, [this] { deliver(); }, Qt::QueuedConnection);
}

void RenderProgressRelay::deliver() {
    m_pending = false;
    const double latest = m_latest;
    if (!m_open || latest < 0) {
        return;
    }
    m_model->applyRenderProgress(latest);
}

} // namespace qv
