#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRasterWindow>
#include <QTimer>

#include <memory>
#include <vector>

class QScreen;

namespace qv {

// Values of the record-start effect at a time, for drawing and tests.
struct StartEffectFrame {
    double dimOpacity = 0;    // black over the screen
    double rootOpacity = 1;   // everything (fade-out)
    double ringScale[3] = {}; // radius 22, 16, 11
    double ringOpacity[3] = {};
    double dotScale = 0;
};
// The effect at `seconds` after it started, for an animation duration `duration` (already at least 0.1).
StartEffectFrame startEffectFrame(double seconds, double duration);

// The click-through window that darkens one screen and plays the bloom (three red rings widening from the
// centre, a red dot popping in), then fades away. Drawn only where a compositing manager runs.
class RecordingStartDimWindow : public QRasterWindow {
    Q_OBJECT
public:
    RecordingStartDimWindow(QScreen* screen, double animationDuration);

    // Draws the frame at `seconds` on its next paint (the effect's clock drives it).
    void showFrame(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_duration;
    double m_seconds = 0;
};

// The record-start effect: created when the start cue plays, with the cue's length (1 s without a cue) as
// the animation duration (at least 0.1 s). It runs by itself from construction: 0–0.18 s the screen darkens
// to 45 % black, 0–D the bloom plays, at 1.2 D everything fades out within 0.22 s. `finished` is emitted
// once, when the window has left the screen (1.2 D + 0.22 s), so a recording started after it never shows
// the effect. Without a compositing manager nothing is drawn (a translucent window would black out the
// screen), and `finished` still comes at the same time. GUI thread only.
class RecordingStartEffect : public QObject {
    Q_OBJECT
public:
    RecordingStartEffect(QScreen* screen, double animationDuration, QObject* parent = nullptr);
    ~RecordingStartEffect() override;

    double animationDuration() const { return m_duration; }
    bool drawsWindow() const { return m_window != nullptr; }
    RecordingStartDimWindow* window() const { return m_window.get(); }
    bool isFinished() const { return m_finished; }
    // Seconds from construction until `finished`.
    static double totalSeconds(double animationDuration);

signals:
    void finished();

private:
    void tick();

    double m_duration;
    QElapsedTimer m_clock;
    QTimer m_frameTimer;
    std::unique_ptr<RecordingStartDimWindow> m_window;
    bool m_finished = false;
};

} // namespace qv
