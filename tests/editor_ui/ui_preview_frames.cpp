// The editor's preview against the picture it should show: on a recording whose every frame carries its
// own number, the paused preview settles on exactly the frame at the playhead wherever the playhead is
// moved to (clicks on the strip, the segment keys, direct seeks, some before the last one was done), in
// both forms of the preview.

#include "EditorWindowTestSupport.h"

#include "editor_ui/ComposedPreviewItem.h"
#include "editor_ui/GpuPreviewItem.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

namespace qv {
namespace {

using namespace std::chrono_literals;

// The fixture's recording: 320x180 at 30 fps, its frame index in twelve squares along the top left.
constexpr double kFixtureWidth = 320;
constexpr double kFixtureHeight = 180;
constexpr double kFixtureFps = 30;

class PreviewFramesTest : public test::EditorWindowFixture {
protected:
    PreviewWindow& open(bool gpu, const std::string& options) {
        m_session = std::make_unique<test::EditorSession>(options);
        auto model = std::make_unique<PreviewViewModel>(
            makePreviewStartingValues(m_session->session, m_session->settings), m_session->hooks, nullptr,
            std::make_unique<PreviewPlayback>(test::silentPlayback(gpu)));
        return present(std::move(model));
    }

    QQuickItem* item(const char* name) { return findIn(m_window->contentItem(), QString::fromLatin1(name)); }

    // The preview's picture item (either form).
    QQuickItem* surface() {
        QQuickItem* gpu = item("gpuPreview");
        return gpu && gpu->isVisible() ? gpu : item("composedPreview");
    }

    // The frame number the preview shows now, read from the window's pixels: the recording fills the
    // preview (no background, no padding), fitted and centred; none while the squares are unreadable.
    std::optional<int> shownFrame() {
        QQuickItem* picture = surface();
        if (!picture) {
            return std::nullopt;
        }
        const QImage image = m_window->grabWindow();
        const double f = std::min(picture->width() / kFixtureWidth, picture->height() / kFixtureHeight);
        const QPointF origin((picture->width() - kFixtureWidth * f) / 2,
                             (picture->height() - kFixtureHeight * f) / 2);
        const double scale = image.width() / std::max(1.0, m_window->contentItem()->width());
        int number = 0;
        for (int bit = 0; bit < 12; ++bit) {
            const QPointF local = origin + QPointF((12 + 8 * bit) * f, 12 * f);
            const QPoint at = (picture->mapToScene(local) * scale).toPoint();
            if (!image.rect().contains(at)) {
                return std::nullopt;
            }
            const QColor c = image.pixelColor(at);
            const int luma = (c.red() * 2126 + c.green() * 7152 + c.blue() * 722) / 10000;
            if (luma > 96 && luma < 160) {
                return std::nullopt; // between a square and the black strip: not a settled picture
            }
            number |= (luma >= 160 ? 1 : 0) << bit;
        }
        return number;
    }

    int frameAtPlayhead() {
        return static_cast<int>(std::floor(model().currentTimeSeconds() * kFixtureFps + 1e-6));
    }

    // Waits until the preview shows the frame at the playhead (generous deadline: the machine may be busy).
    void expectSettled(const std::string& step) {
        std::optional<int> shown;
        int wanted = -1;
        const bool settled = processUntil(
            [&] {
                wanted = frameAtPlayhead();
                shown = shownFrame();
                return shown == wanted;
            },
            20s);
        EXPECT_TRUE(settled) << step << ": playhead " << model().currentTimeSeconds() << " s, frame " << wanted
                             << ", the preview shows " << (shown ? std::to_string(*shown) : "no number");
        if (!settled) {
            save(m_window->grabWindow(), QStringLiteral("preview-frames-stale"));
        }
    }

    void xdotool(const QStringList& arguments) {
        test::runTool(QStringLiteral("xdotool"), arguments);
    }

    // A click on the segment strip at `fraction` of its width.
    void clickStrip(double fraction) {
        QQuickItem* track = item("trackArea");
        ASSERT_TRUE(track);
        const QPoint global = m_window->mapToGlobal(
            track->mapToScene(QPointF(track->width() * fraction, track->height() / 2)).toPoint());
        xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    void key(const QString& name) { xdotool({QStringLiteral("key"), name}); }
};

TEST_F(PreviewFramesTest, PausedPreviewSettlesOnTheFrameAtThePlayhead) {
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU surface" : "composed preview");
        open(gpu, "--seconds 8");
        PreviewPresentation& look = *model().presentation();
        look.setBackgroundStyle(QStringLiteral("None"));
        look.setBackgroundPadding(0);
        look.setCursorVisible(false);
        // No zoom either: the numbered squares stay where the whole recording puts them.
        model().timeline()->removeAllZoomRegions();
        // Segments for the segment keys; splitting keeps the clip whole, so the GPU surface stays.
        for (const double at : {1.5, 3.2, 5.7}) {
            model().playback()->seek(at);
            ASSERT_TRUE(model().timeline()->splitAtPlayhead());
        }
        ASSERT_EQ(model().playback()->usesGpuPreview(), gpu);
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                       QString::number(m_window->winId())});
        expectSettled("opened");

        struct Step {
            const char* what;
            std::function<void()> act;
        };
        auto seek = [this](double t) { return [this, t] { model().playback()->seek(t); }; };
        auto strip = [this](double fraction) { return [this, fraction] { clickStrip(fraction); }; };
        auto keys = [this](const char* name) { return [this, name] { key(QString::fromLatin1(name)); }; };
        const std::vector<Step> steps = {
            {"strip far right", strip(0.93)},
            {"strip far left", strip(0.04)},
            {"strip middle", strip(0.51)},
            {"strip a little left", strip(0.47)},
            {"strip a little right", strip(0.49)},
            {"next segment", keys("Right")},
            {"next segment again", keys("Right")},
            {"previous segment", keys("Left")},
            {"seek near", seek(3.3)},
            {"seek one frame on", seek(3.3 + 1 / kFixtureFps)},
            {"seek back far", seek(0.4)},
            {"two seeks at once, the later wins", [&] { model().playback()->seek(6.9), model().playback()->seek(2.05); }},
            {"three seeks at once", [&] {
                 model().playback()->seek(7.5), model().playback()->seek(0.2), model().playback()->seek(4.45);
             }},
            {"strip, then a seek before it is drawn", [&] { clickStrip(0.85), model().playback()->seek(1.02); }},
            {"seek, then the strip before it is drawn", [&] { model().playback()->seek(6.1), clickStrip(0.12); }},
            {"two strip clicks in a row", [&] { clickStrip(0.3), clickStrip(0.72); }},
            {"previous segment twice", keys("Left Left")},
            {"next segment three times", keys("Right Right Right")},
            {"the end", seek(100)},
            {"the start", seek(0)},
        };
        for (const Step& step : steps) {
            step.act();
            expectSettled(step.what);
            EXPECT_FALSE(model().playback()->isPlaying()) << step.what;
        }
        m_window.reset();
    }
}

} // namespace
} // namespace qv
