#include "recorder_ui/RegionSelectorWindow.h"

#include "app/PreferenceStore.h"
#include "recorder_ui/OverlayPainting.h"
#include "recorder_ui/OverlayPlatform.h"
#include "x11/OverlaySupport.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace qv {

namespace {

std::optional<Rect> storedRegion(PreferenceStore* store, Size screen) {
    if (store == nullptr) {
        return std::nullopt;
    }
    const auto list = store->list(RegionSelectorWindow::lastRegionKey);
    if (!list) {
        // A single value or nothing: not a list.
        return RegionSelection::loadLastRegion(false, {}, screen);
    }
    std::vector<std::optional<double>> numbers;
    for (const QVariant& v : *list) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        numbers.push_back(ok ? std::optional<double>(d) : std::nullopt);
    }
    return RegionSelection::loadLastRegion(true, numbers, screen);
}

Qt::CursorShape shapeFor(RegionSelection::Cursor c) {
    switch (c) {
    case RegionSelection::Cursor::crosshair:
        return Qt::CrossCursor;
    case RegionSelection::Cursor::resizeUpDown:
        return Qt::SizeVerCursor;
    case RegionSelection::Cursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case RegionSelection::Cursor::pointingHand:
        return Qt::PointingHandCursor;
    case RegionSelection::Cursor::openHand:
        return Qt::OpenHandCursor;
    }
    return Qt::CrossCursor;
}

QImage grabFrozenPicture(QScreen* screen) {
    xcb_connection_t* c = overlay::connection();
    if (c == nullptr) {
        return {};
    }
    const QRect g = screen->geometry();
    auto picture = grabScreenPicture(c, overlay::rootWindow(), Rect(g.x(), g.y(), g.width(), g.height()));
    if (!picture) {
        return {};
    }
    QImage image(picture->bgra.data(), picture->width, picture->height, picture->width * 4,
                 QImage::Format_RGB32);
    return image.copy(); // own the pixels
}

} // namespace

RegionSelectorWindow::RegionSelectorWindow(QScreen* screen, std::shared_ptr<PreferenceStore> store,
                                           Completion completion)
    : m_store(std::move(store))
    , m_completion(std::move(completion))
    , m_selection(Size{double(screen->geometry().width()), double(screen->geometry().height())},
                  storedRegion(m_store.get(), Size{double(screen->geometry().width()),
                                                   double(screen->geometry().height())})) {
    m_sinceCreation.start();
    const bool composited = overlay::compositingAvailable();
    if (!composited) {
        // Taken before the window maps, so the picture shows the screen without us.
        m_picture = grabFrozenPicture(screen);
    }
    if (composited) {
        QSurfaceFormat format = this->format();
        format.setAlphaBufferSize(8);
        setFormat(format);
    }
    setScreen(screen);
    // Override-redirect: above every managed window (the screen-saver level), never framed or moved.
    setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Quorvane region selector"));
    setGeometry(screen->geometry());
    setCursor(Qt::CrossCursor);
    show();
    raise();
    requestActivate();
}

RegionSelectorWindow::~RegionSelectorWindow() {
    if (m_grabbed) {
        setKeyboardGrabEnabled(false);
    }
}

Point RegionSelectorWindow::toView(QPointF p) const {
    return {p.x(), height() - p.y()};
}

QRectF RegionSelectorWindow::toWidget(const Rect& r) const {
    return QRectF(r.minX(), height() - r.maxY(), r.width(), r.height());
}

void RegionSelectorWindow::exposeEvent(QExposeEvent* event) {
    QRasterWindow::exposeEvent(event); // paints and flushes the first frame synchronously
    if (isExposed() && !m_firstFrameMs) {
        m_firstFrameMs = double(m_sinceCreation.nsecsElapsed()) / 1e6;
        emit firstFramePainted();
    }
    if (isExposed() && !m_grabbed) {
        // An override-redirect window gets no focus from the window manager: take the keyboard while it
        // shows, so Return and Escape reach it whichever window had the focus.
        m_grabbed = setKeyboardGrabEnabled(true);
        if (!m_grabbed) {
            QTimer::singleShot(50, this, [this] {
                if (isVisible() && !m_grabbed) {
                    m_grabbed = setKeyboardGrabEnabled(true);
                }
            });
        }
    }
}

void RegionSelectorWindow::apply(const RegionSelection::Outcome& outcome) {
    if (outcome.submit) {
        finish(outcome.submit);
        return;
    }
    if (outcome.cancel) {
        finish(std::nullopt);
        return;
    }
    if (outcome.redraw) {
        update();
    }
}

void RegionSelectorWindow::finish(std::optional<Rect> region) {
    if (!m_completion) {
        return;
    }
    if (region && m_store) {
        const auto stored = RegionSelection::storedForm(*region);
        QStringList values;
        for (double v : stored) {
            values << QString::number(v, 'g', 17);
        }
        m_store->setList(lastRegionKey, values);
        m_store->sync();
    }
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (m_grabbed) {
        setKeyboardGrabEnabled(false);
        m_grabbed = false;
    }
    hide();
    completion(region);
}

void RegionSelectorWindow::updateCursor(QPointF p) {
    const Point v = toView(p);
    const auto areas = m_selection.cursorAreas();
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        if (it->first.width() > 0 && it->first.height() > 0 && it->first.contains(v)) {
            setCursor(shapeFor(it->second));
            return;
        }
    }
    setCursor(Qt::CrossCursor);
}

void RegionSelectorWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = true;
    apply(m_selection.mouseDown(toView(event->position())));
}

void RegionSelectorWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        apply(m_selection.mouseDragged(toView(event->position())));
    } else {
        apply(m_selection.mouseMoved(toView(event->position())));
    }
    updateCursor(event->position());
}

void RegionSelectorWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    apply(m_selection.mouseUp());
    updateCursor(event->position());
}

void RegionSelectorWindow::keyPressEvent(QKeyEvent* event) {
    RegionSelection::Key key = RegionSelection::Key::other;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        key = RegionSelection::Key::returnKey;
    } else if (event->key() == Qt::Key_Escape) {
        key = RegionSelection::Key::escape;
    }
    const auto outcome = m_selection.keyDown(key);
    if (outcome.passKeyOn) {
        QRasterWindow::keyPressEvent(event);
        return;
    }
    apply(outcome);
}

void RegionSelectorWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(0, 0, width(), height());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_picture.isNull()) {
        painter.drawImage(bounds, m_picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(bounds, overlay::black(0.38));
    } else {
        painter.fillRect(bounds, overlay::black(0.38));
    }
    const auto shown = m_selection.shownRect();
    if (!shown) {
        return;
    }
    const QRectF s = toWidget(*shown);
    // The selection shows the screen undimmed: clear over the live screen, the picture over a frozen one.
    if (!m_picture.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(s, m_picture, s);
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(s, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(s);
    if (m_selection.showsControls()) {
        drawSizeLabel(painter, *shown, m_selection.recordButtonRect(*shown));
        drawHandles(painter, *shown);
        drawRecordButton(painter, *shown);
    } else {
        drawSizeLabel(painter, *shown, std::nullopt);
    }
}

void RegionSelectorWindow::drawSizeLabel(QPainter& painter, const Rect& s, std::optional<Rect> avoiding) {
    const QString text = QString::fromStdString(RegionSelection::sizeLabelText(s));
    const QFont font = overlay::labelFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const Size box{textSize.width() + 20, textSize.height() + 12};
    const QRectF r = toWidget(m_selection.sizeLabelRect(s, box, avoiding));
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay::black(0.72));
    painter.drawRoundedRect(r, 6, 6);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(r.x() + 10, r.y() + 6, textSize.width(), textSize.height()), Qt::AlignCenter,
                     text);
}

void RegionSelectorWindow::drawHandles(QPainter& painter, const Rect& s) {
    for (auto h : RegionSelection::allHandles) {
        const Point c = RegionSelection::handlePoint(h, s);
        const QPointF centre(c.x, height() - c.y);
        painter.setBrush(m_selection.hoveredHandle() == h ? QColor(0, 122, 255) : QColor(Qt::white));
        painter.setPen(QPen(overlay::black(0.4), 1));
        painter.drawEllipse(centre, RegionSelection::handleSize / 2, RegionSelection::handleSize / 2);
    }
}

void RegionSelectorWindow::drawRecordButton(QPainter& painter, const Rect& s) {
    const QRectF k = toWidget(m_selection.recordButtonRect(s));
    const bool hovered = m_selection.recordButtonHovered();
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay::black(hovered ? 0.66 : 0.58));
    painter.drawRoundedRect(k, 12, 12);
    painter.setBrush(overlay::white(hovered ? 0.10 : 0.06));
    painter.setPen(QPen(overlay::white(0.16), 1));
    painter.drawRoundedRect(k, 12, 12);
    const QString text = QStringLiteral("Record");
    const QFont font = overlay::systemFont(12, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF t(metrics.horizontalAdvance(text), metrics.height());
    const QRectF dot(k.center().x() - (t.width() + 20) / 2, k.center().y() - 6, 12, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(dot);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(dot.right() + 8, k.center().y() - t.height() / 2, t.width() + 1, t.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace qv
