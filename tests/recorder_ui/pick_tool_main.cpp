// qv-test-pick: drives the capture-target pickers and a recording the way the start flow does, for the
// desktop tests, through the interface the application's start flow uses (CaptureTargetPickers).
//
//   qv-test-pick --mode window|region --root DIR --store FILE --qv-record PATH [--seconds S] [--cue S]
//   qv-test-pick --test-window TITLE X Y W H COLOR
//
// The first form grabs the record hot key (Super+Shift+R) and prints "ready"; on the hot key it runs the
// window chooser or the region selector, then the record-start effect (cue length --cue, default 1 s), and
// only after the effect has finished records --seconds (default 2) with qv-record. A picked region stays
// outlined by the region overlay while it is recorded. Progress goes to stdout one line at a time:
// "presented", "target <xid>|none", "picked <xid>", "region X Y W H", "effect <composited|skipped>",
// "effect-finished", "recorded <folder>", "cancelled". The second form shows a plain coloured window that
// prints "click X Y" (root pixels) for each press of a mouse button on it.

#include "app/AppState.h"
#include "app/PreferenceStore.h"
#include "recorder_ui/OverlayPlatform.h"
#include "recorder_ui/RecorderCaptureTargetPickers.h"
#include "recorder_ui/WindowSelectionSurfaces.h"
#include "x11/OverlaySupport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

using namespace qv;

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

class ColourWindow : public QRasterWindow {
public:
    explicit ColourWindow(QColor colour)
        : m_colour(colour) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->globalPosition().toPoint();
        say("click " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), height()), m_colour);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, width(), height()), Qt::AlignCenter, title());
    }

private:
    QColor m_colour;
};

struct Options {
    QString mode;
    QString root;
    QString store;
    QString qvRecord;
    double seconds = 2;
    double cue = 1;
};

class Driver : public QObject {
public:
    explicit Driver(Options options)
        : m_options(std::move(options)) {}

    void start() {
        xcb_connection_t* c = overlay::connection();
        // Super+Shift+R: Mod4 (64) and Shift (1).
        m_hotKey = std::make_unique<RootKeyGrab>(c, overlay::rootWindow(), 'r', 64 | 1);
        if (!m_hotKey->grabbed()) {
            say("error hot key not grabbed");
            QCoreApplication::exit(3);
            return;
        }
        m_token = overlay::subscribe([this](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7f) == XCB_KEY_PRESS &&
                m_hotKey->matches(reinterpret_cast<const xcb_key_press_event_t&>(e))) {
                QTimer::singleShot(0, this, [this] { onHotKey(); });
                return true;
            }
            return false;
        });
        say("ready");
    }

private:
    void onHotKey() {
        if (m_busy) {
            // The hot key while the chooser shows cancels it.
            if (m_chooser) {
                m_chooser->cancel();
            }
            return;
        }
        m_busy = true;
        if (m_options.mode == QLatin1String("window")) {
            // The windows as the application's sources list them (its rule, other processes' windows).
            const auto ownPid = static_cast<uint32_t>(::getpid());
            m_chooser = m_pickers->presentWindowChooser(
                [ownPid](auto reply) {
                    reply(AppSources::capturableWindows(ShareableContent::withWindows().windows, ownPid));
                },
                [this](std::optional<ShareableWindow> w) {
                    say(w ? "target " + std::to_string(w->windowID) : std::string("target none"));
                    // Where to click "Record", once the button has moved onto the new target.
                    QTimer::singleShot(0, this, [] {
                        for (QWindow* window : QGuiApplication::topLevelWindows()) {
                            auto* b = dynamic_cast<WindowSelectionStartButtonWindow*>(window);
                            if (b != nullptr && b->isVisible()) {
                                const QPointF c =
                                    QPointF(b->geometry().topLeft()) + b->recordButtonRect().center();
                                say("button " + std::to_string(int(c.x())) + " " +
                                    std::to_string(int(c.y())));
                            }
                        }
                    });
                },
                [this](std::optional<uint32_t> id) {
                    QTimer::singleShot(0, this, [this, id] { onWindowPicked(id); });
                });
            say(std::string("presented ") + (overlay::compositingAvailable() ? "composited" : "plain"));
        } else {
            const bool composited = overlay::compositingAvailable();
            m_selector = m_pickers->presentRegionSelector(
                QGuiApplication::primaryScreen(), [this](std::optional<Rect> region) {
                    m_selector.reset();
                    QTimer::singleShot(0, this, [this, region] { onRegionPicked(region); });
                });
            say(std::string("presented ") + (composited ? "composited" : "plain"));
        }
    }

    void onWindowPicked(std::optional<uint32_t> id) {
        m_chooser.reset();
        if (!id) {
            say("cancelled");
            QCoreApplication::exit(0);
            return;
        }
        say("picked " + std::to_string(*id));
        playEffectThenRecord({QStringLiteral("--mode"), QStringLiteral("window"), QStringLiteral("--window"),
                              QString::number(*id)});
    }

    void onRegionPicked(std::optional<Rect> region) {
        if (!region) {
            say("cancelled");
            QCoreApplication::exit(0);
            return;
        }
        const Rect r = *region;
        say("region " + std::to_string(long(r.minX())) + " " + std::to_string(long(r.minY())) + " " +
            std::to_string(long(r.width())) + " " + std::to_string(long(r.height())));
        QScreen* screen = QGuiApplication::primaryScreen();
        m_overlay = m_pickers->showRegionOverlay(screen, r);
        const QPoint o = screen->geometry().topLeft();
        playEffectThenRecord({QStringLiteral("--mode"), QStringLiteral("region"), QStringLiteral("--region"),
                              QStringLiteral("%1,%2,%3,%4")
                                  .arg(r.minX() + o.x())
                                  .arg(r.minY() + o.y())
                                  .arg(r.width())
                                  .arg(r.height())});
    }

    void playEffectThenRecord(QStringList target) {
        const bool drawn = overlay::compositingAvailable();
        m_effect =
            m_pickers->playStartEffect(QGuiApplication::primaryScreen(), m_options.cue, [this, target] {
                say("effect-finished");
                QTimer::singleShot(0, this, [this, target] {
                    m_effect.reset();
                    record(target);
                });
            });
        say(std::string("effect ") + (drawn ? "composited" : "skipped"));
    }

    void record(const QStringList& target) {
        QStringList args{QStringLiteral("--root"),    m_options.root,
                         QStringLiteral("--seconds"), QString::number(m_options.seconds),
                         QStringLiteral("--quality"), QStringLiteral("Auto")};
        args << target;
        auto* process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(process, &QProcess::finished, this, [this, process](int code) {
            const QString out = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
            if (m_overlay) {
                m_overlay->dismiss();
            }
            say("recorded " + out.section(QLatin1Char('\n'), -1).toStdString());
            QCoreApplication::exit(code);
        });
        process->start(m_options.qvRecord, args);
    }

    Options m_options;
    std::unique_ptr<RootKeyGrab> m_hotKey;
    int m_token = 0;
    bool m_busy = false;
    std::unique_ptr<CaptureTargetPickers> m_pickers =
        std::make_unique<RecorderCaptureTargetPickers>(std::make_shared<PreferenceStore>(m_options.store));
    std::unique_ptr<CaptureTargetPickers::WindowChooser> m_chooser;
    std::unique_ptr<CaptureTargetPickers::RegionSelector> m_selector;
    std::unique_ptr<CaptureTargetPickers::RegionOverlay> m_overlay;
    std::unique_ptr<CaptureTargetPickers::StartEffect> m_effect;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 8 && args[1] == QLatin1String("--test-window")) {
        ColourWindow window{QColor(args[7])};
        window.setTitle(args[2]);
        window.setGeometry(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
        window.show();
        return app.exec();
    }
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--mode")) {
            options.mode = value;
        } else if (key == QLatin1String("--root")) {
            options.root = value;
        } else if (key == QLatin1String("--store")) {
            options.store = value;
        } else if (key == QLatin1String("--qv-record")) {
            options.qvRecord = value;
        } else if (key == QLatin1String("--seconds")) {
            options.seconds = value.toDouble();
        } else if (key == QLatin1String("--cue")) {
            options.cue = value.toDouble();
        }
    }
    if ((options.mode != QLatin1String("window") && options.mode != QLatin1String("region")) ||
        options.root.isEmpty() || options.store.isEmpty() || options.qvRecord.isEmpty()) {
        std::cerr << "usage: qv-test-pick --mode window|region --root DIR --store FILE --qv-record PATH "
                     "[--seconds S] [--cue S]\n       qv-test-pick --test-window TITLE X Y W H COLOR\n";
        return 2;
    }
    Driver driver(options);
    QTimer::singleShot(0, &driver, [&driver] { driver.start(); });
    return app.exec();
}
