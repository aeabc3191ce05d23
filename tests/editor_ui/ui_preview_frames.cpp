// The editor's preview against the picture it should show: on a recording whose every frame carries its
// own number, the paused preview settles on exactly the frame at the playhead wherever the playhead is
// moved to (clicks on the strip, the segment keys, direct seeks, some before the last one was done), in
// both forms of the preview.

#include "EditorWindowTestSupport.h"

#include "editor_ui/GpuSurfaceItem.h"
#include "editor_ui/PlayerPictureItem.h"
#include "export/SessionAssetComposer.h"
#include "export/SessionSceneLayout.h"
#include "model/CanvasAspectRatio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace qv {
namespace {

using namespace std::chrono_literals;

// The fixture's recording: 320x180 at 30 fps, its frame index in twelve squares along the top left.
constexpr double kFixtureWidth = 320;
constexpr double kFixtureHeight = 180;
constexpr double kFixtureFps = 30;

class PreviewFramesTest : public test::EditorWindowFixture {
protected:
    // `beforeShown` sees the model before its window is.
    EditorWindow& open(bool gpu, const std::string& options,
                       const std::function<void(EditorViewModel&)>& beforeShown = {}) {
        m_session = std::make_unique<test::EditorSession>(options);
        auto model = std::make_unique<EditorViewModel>(
            makeEditorStartingValues(m_session->session, m_session->settings), m_session->hooks, nullptr,
            std::make_unique<EditorPlayback>(test::silentPlayback(gpu)));
        if (beforeShown) {
            beforeShown(*model);
        }
        return present(std::move(model));
    }

    QQuickItem* item(const char* name) { return findIn(m_window->contentItem(), QString::fromLatin1(name)); }

    // The preview's picture item (either form).
    QQuickItem* surface() {
        QQuickItem* gpu = item("gpuSurface");
        return gpu && gpu->isVisible() ? gpu : item("playerPicture");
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
        EXPECT_TRUE(settled) << step << ": playhead " << model().currentTimeSeconds() << " s, frame "
                             << wanted << ", the preview shows "
                             << (shown ? std::to_string(*shown) : "no number");
        if (!settled) {
            save(m_window->grabWindow(), QStringLiteral("preview-frames-stale"));
        }
    }

    void xdotool(const QStringList& arguments) { test::runTool(QStringLiteral("xdotool"), arguments); }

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
        EditorPresentation& look = *model().presentation();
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
        ASSERT_EQ(model().playback()->usesGpuSurface(), gpu);
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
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
            {"two seeks at once, the later wins",
             [&] { model().playback()->seek(6.9), model().playback()->seek(2.05); }},
            {"three seeks at once",
             [&] {
                 model().playback()->seek(7.5), model().playback()->seek(0.2), model().playback()->seek(4.45);
             }},
            {"strip, then a seek before it is drawn",
             [&] { clickStrip(0.85), model().playback()->seek(1.02); }},
            {"seek, then the strip before it is drawn",
             [&] { model().playback()->seek(6.1), clickStrip(0.12); }},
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

// What the GPU surface should show for the model's look now, read back from the window: the canvas of
// the model's scene fitted into the surface (its edges against the card's black), and the camera at the
// place the scene puts it (its picture there, not the screen's red or the background's colour).
class CameraLookTest : public PreviewFramesTest {
protected:
    struct Expected {
        QRectF canvas;                // in window coordinates
        std::optional<QRectF> webcam; // the same
    };

    // From the look the inspector wrote (not from the model's scene, which is what is checked): the
    // canvas and the camera as an export would lay them out, fitted into the surface.
    Expected expected() {
        Expected e;
        QQuickItem* picture = surface();
        if (!picture) {
            return e;
        }
        const PreviewConfiguration& c = model().presentation()->configuration();
        const Size recording{kFixtureWidth, kFixtureHeight};
        const Size canvas = canvasSize(c.canvasAspectRatio, recording);
        SessionBuildConfiguration layout;
        layout.backgroundStyle = c.backgroundStyle;
        layout.canvasAspectRatio = c.canvasAspectRatio;
        layout.backgroundPadding = c.backgroundPadding;
        layout.webcamOverlayEnabled = c.webcamOverlayEnabled;
        std::optional<WebcamOverlayLayout> webcam;
        if (c.webcamOverlayEnabled) {
            webcam = SessionAssetComposer(m_session->session)
                         .loadPreviewWebcamOverlay(c.webcamAnchor, c.webcamFrameType, c.webcamSize,
                                                   c.webcamRoundness);
        }
        const SceneStaticState state = staticStateFor(layout, canvas, recording, webcam);
        const double w = canvas.width, h = canvas.height;
        const double f = std::min(picture->width() / w, picture->height() / h);
        const QPointF origin =
            picture->mapToScene(QPointF((picture->width() - w * f) / 2, (picture->height() - h * f) / 2));
        e.canvas = QRectF(origin, QSizeF(w * f, h * f));
        if (state.webcam) {
            const Rect& r = state.webcam->presentedRect;
            e.webcam = QRectF(origin + QPointF(r.origin.x * f, r.origin.y * f),
                              QSizeF(r.size.width * f, r.size.height * f));
        }
        return e;
    }

    static bool dark(QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; }
    static bool bone(QColor c) { return std::abs(c.red() - 243) < 12 && std::abs(c.green() - 239) < 12; }

    // Whether the window shows `e`: dark just outside each canvas edge that has room (and not dark just
    // inside), and at the camera's place its picture (at least two of five points neither the screen's
    // red nor the background).
    bool shows(const Expected& e, std::string& why) {
        const QImage image = m_window->grabWindow();
        const double scale = image.width() / std::max(1.0, m_window->contentItem()->width());
        auto at = [&](QPointF p) { return image.pixelColor((p * scale).toPoint()); };
        QQuickItem* picture = surface();
        const QRectF bounds(picture->mapToScene(QPointF(0, 0)), QSizeF(picture->width(), picture->height()));
        const QRectF& c = e.canvas;
        const std::vector<std::pair<QPointF, QPointF>> edges = {
            {QPointF(c.left() - 3, c.center().y()), QPointF(c.left() + 3, c.center().y())},
            {QPointF(c.right() + 3, c.center().y()), QPointF(c.right() - 3, c.center().y())},
            {QPointF(c.center().x(), c.top() - 3), QPointF(c.center().x(), c.top() + 3)},
            {QPointF(c.center().x(), c.bottom() + 3), QPointF(c.center().x(), c.bottom() - 3)},
        };
        for (const auto& [outside, inside] : edges) {
            if (!bounds.adjusted(2, 2, -2, -2).contains(outside)) {
                continue;
            }
            if (!dark(at(outside)) || dark(at(inside))) {
                why = "the canvas edge near (" + std::to_string(int(inside.x())) + ", " +
                      std::to_string(int(inside.y())) + ") is not where the scene puts it";
                return false;
            }
        }
        if (e.webcam) {
            const QRectF& r = *e.webcam;
            int camera = 0;
            for (const QPointF d : {QPointF(0, 0), QPointF(-0.2, -0.2), QPointF(0.2, -0.2),
                                    QPointF(-0.2, 0.2), QPointF(0.2, 0.2)}) {
                const QColor p = at(r.center() + QPointF(d.x() * r.width(), d.y() * r.height()));
                camera += !test::isFixtureRed(p) && !bone(p) ? 1 : 0;
            }
            if (camera < 2) {
                why = "no camera picture where the scene puts the camera";
                return false;
            }
        }
        return true;
    }

    void expectShown(const std::string& step) {
        std::string why;
        Expected e;
        const bool shown = processUntil(
            [&] {
                e = expected();
                return !e.canvas.isEmpty() && shows(e, why);
            },
            20s);
        EXPECT_TRUE(shown) << step << ": " << why;
        save(m_window->grabWindow(), QStringLiteral("camera-look-") + QString::fromStdString(step));
    }
};

TEST_F(CameraLookTest, EveryLookChangeShowsInThePausedPreview) {
    // The first picture handed to the surface with the screen in it has the camera in it too.
    std::optional<bool> firstHadCamera;
    open(true, "", [&](EditorViewModel& opened) {
        EditorPlayback* playback = opened.playback();
        QObject::connect(playback, &EditorPlayback::previewFrameReady, playback, [&firstHadCamera, playback] {
            const auto latest = playback->frameHandOff()->latest();
            if (!firstHadCamera && latest.inputs.displayPixelBuffer) {
                firstHadCamera = latest.inputs.webcamPixelBuffer != nullptr;
            }
        });
    });
    ASSERT_TRUE(processUntil([&] { return firstHadCamera.has_value(); }, 20s));
    EXPECT_TRUE(*firstHadCamera) << "the editor's first picture lacks the camera";

    EditorPresentation& look = *model().presentation();
    look.setBackgroundStyle(BackgroundStyle::solidBone);
    look.setCursorVisible(false);
    model().timeline()->removeAllZoomRegions();
    expectShown("opened");
    struct Change {
        const char* name;
        std::function<bool()> apply;
    };
    const std::vector<Change> changes = {
        {"square", [&] { return look.setCanvasAspectRatio(QStringLiteral("square")); }},
        {"portrait", [&] { return look.setCanvasAspectRatio(QStringLiteral("vertical")); }},
        {"padding", [&] { return look.setBackgroundPadding(0.15); }},
        {"circle", [&] { return look.setWebcamShape(QStringLiteral("circle")); }},
        {"pill", [&] { return look.setWebcamShape(QStringLiteral("pill")); }},
        {"larger", [&] { return look.setWebcamSize(0.45); }},
        {"top-left", [&] { return look.setWebcamAnchor(QStringLiteral("topLeft")); }},
        {"wide", [&] { return look.setCanvasAspectRatio(QStringLiteral("wide")); }},
        {"camera-off", [&] { return look.setWebcamOverlayEnabled(false); }},
        {"camera-on", [&] { return look.setWebcamOverlayEnabled(true); }},
    };
    for (const Change& change : changes) {
        ASSERT_TRUE(change.apply()) << change.name;
        expectShown(change.name);
        EXPECT_FALSE(model().playback()->isPlaying());
    }
}

} // namespace
} // namespace qv
