#include "app/MainWindow.h"

#include <QCloseEvent>

namespace qv {

MainWindow::MainWindow(QQmlEngine* engine, QWindow* parent)
    : QQuickView(engine, parent) {
    setObjectName(QStringLiteral("main"));
    setTitle(QStringLiteral("Quorvane"));
    // The title bar is the content's own: the window manager draws no frame.
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(kWidth, kHeight);
    setColor(Qt::transparent);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_shouldClose && !m_shouldClose(*this)) {
        event->ignore();
        return;
    }
    QQuickView::closeEvent(event);
}

} // namespace qv
