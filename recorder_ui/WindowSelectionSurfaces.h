#pragma once

#include "model/Geometry.h"
#include "recorder_ui/WindowSelectionTarget.h"

#include <QElapsedTimer>
#include <QRasterWindow>
#include <QTimer>

#include <functional>
#include <optional>

class QScreen;

namespace qv {

// The window chooser's full-screen highlight over one monitor (compositing form): a glowing, filled,
// rounded outline around the target window, animated from what is on screen to the new target. It takes
// no input; the chooser's input window lies above it.
class WindowSelectionOverlayView : public QRasterWindow {
    Q_OBJECT
public:
    explicit WindowSelectionOverlayView(QScreen* screen);

    // `piece` in root pixels (the target clipped to this monitor), or none to fade out.
    void setHighlight(std::optional<Rect> piece, WindowSelectionAnimation animation);
    const std::optional<Rect>& highlightRect() const { return m_target; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        Rect rect;
        double opacity = 0;
    };
    Shown presented() const;

    QRect m_screenFrame;
    std::optional<Rect> m_target; // window-local
    Shown m_from;
    Shown m_to;
    double m_duration = 0;
    WindowSelectionAnimation m_animation = WindowSelectionAnimation::none;
    QElapsedTimer m_clock;
    QTimer m_frames;
};

// The ring around the target without a compositing manager: a window shaped to four 3-pixel strips just
// outside the target's frame, in the accent colour. Takes no input.
class WindowSelectionRingWindow : public QRasterWindow {
    Q_OBJECT
public:
    WindowSelectionRingWindow();
    void setTarget(std::optional<Rect> frame); // root pixels

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The floating start button (300 x 102): the application's title on a dark chip, "Record" and "Cancel".
// Translucent with a compositing manager; shaped to its chip and buttons without one.
class WindowSelectionStartButtonWindow : public QRasterWindow {
    Q_OBJECT
public:
    WindowSelectionStartButtonWindow(bool composited, std::function<void()> onStart,
                                     std::function<void()> onCancel);

    // Centres the button on `frame` (root pixels) inside the monitor holding its centre and fades it in;
    // none (or no title) hides it.
    void update(std::optional<Rect> frame, std::optional<std::string> appTitle,
                const std::vector<Rect>& monitors, WindowSelectionAnimation animation);
    void hide(WindowSelectionAnimation animation);
    const std::optional<std::string>& currentAppTitle() const { return m_title; }
    // Frames of the two buttons in window pixels (for clicks and tests).
    QRectF recordButtonRect() const;
    QRectF cancelButtonRect() const;
    QRectF titleChipRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyShape();
    void setAlphaAnimated(double alpha, WindowSelectionAnimation animation);
    void draw(class QPainter& painter, double alpha) const;

    bool m_composited;
    std::function<void()> m_onStart;
    std::function<void()> m_onCancel;
    std::optional<std::string> m_title;
    double m_alpha = 0;
    double m_alphaFrom = 0;
    double m_alphaTo = 0;
    double m_alphaDuration = 0;
    QElapsedTimer m_alphaClock;
    QTimer m_fade;
    QTimer m_pendingHide;
};

} // namespace qv
