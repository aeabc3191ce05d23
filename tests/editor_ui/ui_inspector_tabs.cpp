// The inspector's look tabs in a real editor window on a fixture session: what each control writes into
// the model and what the preview then shows (pixel probes on screenshots), the user's backgrounds (added
// from the tab, stored for the next editor, at most eight, image files with any path), and a screenshot
// of every tab.

#include "EditorWindowTestSupport.h"

#include "editor_ui/EditorWindowOpenerService.h"
#include "editor_ui/GpuSurfaceItem.h"

#include "app/AppState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void xdo(const QStringList& arguments) {
    test::runTool(QStringLiteral("xdotool"), arguments);
}

using test::extentOf;
using test::isFixtureRed;

// Pixels whose colour differs by more than `tolerance` in any channel.
int differingPixels(const QImage& a, const QImage& b, const QRect& area, int tolerance = 24) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
                std::abs(p.blue() - q.blue()) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

class InspectorTabsTest : public test::EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        ASSERT_TRUE(m_scratch.isValid());
    }

    EditorWindow& open(const std::string& options = "") {
        m_session = std::make_unique<test::EditorSession>(options);
        return present(std::make_unique<EditorViewModel>(
            makeEditorStartingValues(m_session->session, m_session->settings), m_session->hooks, nullptr,
            std::make_unique<EditorPlayback>(test::silentPlayback(true))));
    }

    const PreviewConfiguration& look() { return model().presentation()->configuration(); }

    QQuickItem* findItem(const QString& name) { return findVisibleIn(m_window->contentItem(), name); }
    QQuickItem* item(const char* name) { return findItem(QString::fromLatin1(name)); }

    QPoint globalAt(QQuickItem* found, QPointF local) {
        return m_window->mapToGlobal(found->mapToScene(local).toPoint());
    }
    void clickAt(QPoint global, const QString& button = QStringLiteral("1"), int repeat = 1) {
        xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        settle(60ms);
        xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
             QStringLiteral("--delay"), QStringLiteral("80"), button});
    }
    void click(const QString& name, const QString& button = QStringLiteral("1"), int repeat = 1) {
        QQuickItem* found = findItem(name);
        ASSERT_TRUE(found) << name.toStdString();
        clickAt(globalAt(found, QPointF(found->width() / 2, found->height() / 2)), button, repeat);
        settle(250ms);
    }
    void click(const char* name) { click(QString::fromLatin1(name)); }
    // Flips a switch row by its switch.
    void flip(const char* row) {
        QQuickItem* found = item(row);
        ASSERT_TRUE(found) << row;
        QQuickItem* knob = findVisibleIn(found, QStringLiteral("toggleSwitch"));
        ASSERT_TRUE(knob) << row;
        clickAt(globalAt(knob, QPointF(knob->width() / 2, knob->height() / 2)));
        settle(250ms);
    }
    void selectTab(const char* tab) {
        click(QStringLiteral("railButton-") + QString::fromLatin1(tab));
        ASSERT_TRUE(processUntil(
            [&] { return model().presentation()->selectedInspectorTabText() == QString::fromLatin1(tab); }));
        settle();
    }
    // Drags a slider's knob from its place to `fraction` of the track in small steps.
    void dragSlider(const char* name, double fraction) {
        QQuickItem* slider = item(name);
        ASSERT_TRUE(slider) << name;
        QQuickItem* knob = findVisibleIn(slider, QStringLiteral("sliderKnob"));
        ASSERT_TRUE(knob);
        const QPoint from = globalAt(knob, QPointF(knob->width() / 2, knob->height() / 2));
        const QPoint to =
            globalAt(slider, QPointF(7 + fraction * (slider->width() - 14), slider->height() / 2));
        xdo({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
        xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 10; ++step) {
            const int x = from.x() + (to.x() - from.x()) * step / 10;
            xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(to.y())});
            settle(30ms);
        }
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        settle(300ms);
    }

    uint64_t framesDrawn() {
        auto* gpu = qobject_cast<GpuSurfaceItem*>(item("gpuSurface"));
        return gpu ? gpu->framesDrawn() : 0;
    }
    QRect card() {
        QQuickItem* found = item("previewCard");
        return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toRect();
    }
    // The window once the preview has drawn a new frame (or, paused, after a short wait).
    QImage grabPreview() {
        const uint64_t before = framesDrawn();
        processUntil([&] { return framesDrawn() > before; }, 3s);
        settle(300ms);
        return m_window->grabWindow();
    }
    void saveWindow(const QString& name) {
        settle(300ms);
        save(m_window->grabWindow(), name);
    }

    QTemporaryDir m_scratch;
};

TEST_F(InspectorTabsTest, LayoutSquareCanvasWithPaddingShowsInThePreview) {
    open();
    // No zoom and no shadow, so the canvas is plain around a centred screen.
    model().timeline()->removeAllZoomRegions();
    PreviewConfiguration plain = look();
    plain.backgroundShadowDepth = 0;
    model().presentation()->setConfiguration(plain);
    model().playback()->seek(0.5);
    // A background that stands out from the window: Clay.
    click("presetSwatch-Clay");
    ASSERT_TRUE(processUntil([&] { return look().backgroundStyle == BackgroundStyle::solidClay; }, 5s));
    selectTab("layout");
    click("aspectCell-square");
    ASSERT_TRUE(processUntil([&] { return look().canvasAspectRatio == CanvasAspectRatio::square; }, 5s));
    dragSlider("paddingSlider", 1.0);
    EXPECT_DOUBLE_EQ(look().backgroundPadding, 0.2);
    auto* paddingText = item("paddingSlider")->parentItem()->parentItem();
    ASSERT_TRUE(paddingText);
    EXPECT_EQ(paddingText->property("valueText").toString(), QStringLiteral("20%"));

    const QImage image = grabPreview();
    save(image, QStringLiteral("inspector-layout-square-padded"));
    auto clay = [](QColor c) {
        return std::abs(c.red() - 194) < 20 && std::abs(c.green() - 107) < 20 && std::abs(c.blue() - 80) < 20;
    };
    const QRect canvas = extentOf(image, card(), clay);
    const QRect screen = extentOf(image, canvas, isFixtureRed);
    EXPECT_NEAR(canvas.width(), canvas.height(), 3) << "a square canvas";
    EXPECT_GT(canvas.width(), 150);
    // The screen sits inside with padding on both sides of each axis.
    const int left = screen.left() - canvas.left(), right = canvas.right() - screen.right();
    EXPECT_GT(left, canvas.width() / 20);
    EXPECT_NEAR(left, right, 3);
    EXPECT_GT(screen.top() - canvas.top(), canvas.height() / 20);
}

TEST_F(InspectorTabsTest, LayoutRadiusPresetsAndTextsFollowTheModel) {
    open();
    selectTab("layout");
    // 320 x 180: the shorter side is 180, the largest radius 7.2 px; 0.012 reads 2 px.
    auto* radius = item("radiusSlider");
    ASSERT_TRUE(radius);
    EXPECT_NEAR(radius->property("to").toDouble(), 7.2, 1e-9);
    EXPECT_EQ(radius->parentItem()->parentItem()->property("valueText").toString(), QStringLiteral("2 px"));
    auto* preset = item("cornerPreset-2");
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->property("isSelected").toBool(), true);
    click("cornerPreset-5");
    ASSERT_TRUE(processUntil([&] { return look().screenCornerRadius == 0.04; }, 5s));
    EXPECT_EQ(radius->parentItem()->parentItem()->property("valueText").toString(), QStringLiteral("7 px"));
    dragSlider("shadowSlider", 1.0);
    EXPECT_DOUBLE_EQ(look().backgroundShadowDepth, 1.0);
    saveWindow(QStringLiteral("inspector-layout"));

    // Without a background the sliders and presets are off; the aspect grid still works.
    PreviewConfiguration none = look();
    none.backgroundStyle = BackgroundStyle::none;
    model().presentation()->setConfiguration(none);
    settle();
    EXPECT_FALSE(item("paddingSlider")->isEnabled());
    EXPECT_DOUBLE_EQ(item("cornerPresets")->opacity(), 0.4);
    click("cornerPreset-0");
    EXPECT_EQ(look().screenCornerRadius, 0.04) << "the strip does not react";
    click("aspectCell-vertical");
    EXPECT_TRUE(processUntil([&] { return look().canvasAspectRatio == CanvasAspectRatio::vertical; }, 5s));
    saveWindow(QStringLiteral("inspector-layout-no-background"));
}

TEST_F(InspectorTabsTest, CursorTabHidesResizesAndTunesTheCursorInThePreview) {
    open();
    model().playback()->seek(1.2);
    selectTab("cursor");
    const QImage shown = grabPreview();
    flip("showCursorToggle");
    ASSERT_TRUE(processUntil([&] { return !look().cursorConfiguration.isVisible; }, 5s));
    const QImage hidden = grabPreview();
    save(hidden, QStringLiteral("inspector-cursor-hidden"));
    const int cursorPixels = differingPixels(shown, hidden, card());
    EXPECT_GT(cursorPixels, 20) << "the cursor left the preview";
    EXPECT_FALSE(item("cursorSizeSlider")->isEnabled());
    EXPECT_FALSE(item("springSection")->isEnabled());

    flip("showCursorToggle");
    ASSERT_TRUE(processUntil([&] { return look().cursorConfiguration.isVisible; }, 5s));
    dragSlider("cursorSizeSlider", 1.0);
    EXPECT_DOUBLE_EQ(look().cursorConfiguration.size, 5.0);
    const QImage large = grabPreview();
    save(large, QStringLiteral("inspector-cursor-large"));
    EXPECT_GT(differingPixels(large, hidden, card()), 3 * cursorPixels) << "a five times larger cursor";

    // Smoothing off: size still works, the spring section does not.
    flip("smoothMovementToggle");
    ASSERT_TRUE(processUntil([&] { return !look().cursorConfiguration.smoothingEnabled; }, 5s));
    EXPECT_TRUE(item("cursorSizeSlider")->isEnabled());
    EXPECT_FALSE(item("springSection")->isEnabled());
    flip("smoothMovementToggle");
    click("springDisclosure");
    ASSERT_TRUE(processUntil([&] { return model().presentation()->isCursorAdvancedExpanded(); }, 5s));
    settle();
    const CursorSpringConfiguration before = look().cursorConfiguration.spring;
    dragSlider("massSlider", 0.0);
    EXPECT_DOUBLE_EQ(look().cursorConfiguration.spring.mass, 0.1);
    EXPECT_EQ(look().cursorConfiguration.spring.stiffness, before.stiffness);
    saveWindow(QStringLiteral("inspector-cursor"));
    // The expansion lives in the model: it survives a tab switch.
    selectTab("layout");
    selectTab("cursor");
    EXPECT_TRUE(item("massSlider") != nullptr);
}

TEST_F(InspectorTabsTest, DetectFromClicksAsksBeforeReplacingRegions) {
    open();
    selectTab("cursor");
    model().timeline()->removeAllZoomRegions();
    const int undo = model().timeline()->undoDepth();
    click("detectFromClicksButton");
    ASSERT_TRUE(processUntil([&] { return model().timelineEdit().zoomRanges.size() > 0; }, 5s))
        << "no regions: detected at once";
    EXPECT_EQ(model().timeline()->undoDepth(), undo + 1);
    const auto detected = model().timelineEdit().zoomRanges;

    click("detectFromClicksButton");
    ASSERT_TRUE(processUntil([&] { return item("replaceZoomMessage") != nullptr; }, 5s));
    auto* message = item("replaceZoomMessage");
    ASSERT_TRUE(message);
    const int n = static_cast<int>(detected.size());
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("Replace %1 zoom region%2?").arg(n).arg(n == 1 ? "" : "s"));
    saveWindow(QStringLiteral("inspector-cursor-replace-question"));
    click("cancelReplaceZoomButton");
    settle();
    EXPECT_EQ(model().timelineEdit().zoomRanges, detected);
    EXPECT_EQ(model().timeline()->undoDepth(), undo + 1);

    click("detectFromClicksButton");
    ASSERT_TRUE(processUntil([&] { return item("replaceZoomButton") != nullptr; }, 5s));
    click("replaceZoomButton");
    EXPECT_TRUE(processUntil([&] { return model().timeline()->undoDepth() == undo + 2; }, 5s));

    // Return chooses the default button, "Replace".
    click("detectFromClicksButton");
    ASSERT_TRUE(processUntil([&] { return item("replaceZoomButton") != nullptr; }, 5s));
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(processUntil([&] { return model().timeline()->undoDepth() == undo + 3; }, 5s));
    EXPECT_FALSE(item("replaceZoomButton"));
}

TEST_F(InspectorTabsTest, CameraTabShowsHidesShapesAndMovesTheOverlay) {
    open();
    model().playback()->seek(0.5);
    selectTab("camera");
    const QImage withCamera = grabPreview();
    save(withCamera, QStringLiteral("inspector-camera"));
    flip("showCameraToggle");
    ASSERT_TRUE(processUntil([&] { return !look().webcamOverlayEnabled; }, 5s));
    const QImage without = grabPreview();
    EXPECT_FALSE(item("cameraShapeGroup")->isEnabled());
    EXPECT_FALSE(item("cameraPositionGroup")->isEnabled());
    saveWindow(QStringLiteral("inspector-camera-off"));
    const QRect c = card();
    const QRect bottomRight(c.center(), c.bottomRight());
    const QRect topLeft(c.topLeft(), c.center());
    EXPECT_GT(differingPixels(withCamera, without, bottomRight), 300) << "the overlay sat bottom right";
    EXPECT_LT(differingPixels(withCamera, without, topLeft), 20);

    flip("showCameraToggle");
    ASSERT_TRUE(processUntil([&] { return look().webcamOverlayEnabled; }, 5s));
    click("positionChip-topLeft");
    ASSERT_TRUE(processUntil([&] { return look().webcamAnchor == WebcamOverlayAnchor::topLeft; }, 5s));
    click("shapeButton-pill");
    ASSERT_TRUE(
        processUntil([&] { return look().webcamFrameType == WebcamOverlayFrameType::rectangle; }, 5s));
    EXPECT_EQ(look().webcamRoundness, 1.0);
    const QImage moved = grabPreview();
    save(moved, QStringLiteral("inspector-camera-top-left-pill"));
    EXPECT_GT(differingPixels(moved, without, topLeft), 300) << "the overlay moved top left";
    EXPECT_LT(differingPixels(moved, without, bottomRight), 20);

    click("shapeButton-rounded");
    ASSERT_TRUE(processUntil([&] { return look().webcamFrameType == WebcamOverlayFrameType::square; }, 5s));
    EXPECT_EQ(look().webcamRoundness, 0.68);
    dragSlider("roundnessSlider", 0.9);
    EXPECT_NEAR(look().webcamRoundness, 0.9, 0.02);
    EXPECT_EQ(item("webcamShapePicker")->property("selection").toString(), QStringLiteral("circle"));
    dragSlider("webcamSizeSlider", 0.0);
    EXPECT_DOUBLE_EQ(look().webcamSize, 0.12);
    saveWindow(QStringLiteral("inspector-camera-rounded"));
}

TEST_F(InspectorTabsTest, BackgroundPresetsAndThePaintingInformation) {
    open();
    for (const char* style : {"Bone", "Slate", "Ember", "Smoked Quartz"}) {
        EXPECT_TRUE(findItem(QStringLiteral("presetSwatch-") + QString::fromUtf8(style))) << style;
    }
    for (const char* style : {"None", "Dark", "Light", "Sunset", "Ocean", "Midnight"}) {
        EXPECT_FALSE(findItem(QStringLiteral("presetSwatch-") + QString::fromUtf8(style))) << style;
    }
    click(QStringLiteral("presetSwatch-") + QString::fromUtf8("Varel \u00B7 Lily Pond"));
    ASSERT_TRUE(
        processUntil([&] { return look().backgroundStyle == BackgroundStyle::paintingVarelLilyPond; }, 5s));
    EXPECT_FALSE(look().selectedCustomBackgroundID);
    saveWindow(QStringLiteral("inspector-background"));
    click("paintingInfoButton");
    ASSERT_TRUE(processUntil([&] { return item("openAccessLink") != nullptr; }, 5s));
    saveWindow(QStringLiteral("inspector-background-painting-info"));
    click("openAccessLink");
    ASSERT_EQ(m_session->calls.opened.size(), 1u);
    EXPECT_EQ(m_session->calls.opened.front().host(), QStringLiteral("www.artic.edu"));

    // Escape closes the painting information and the colour editor of a new background.
    // A popup is open while an item of its content is shown.
    auto shown = [&](const char* content) {
        return findVisibleIn(m_window->contentItem(), QString::fromLatin1(content)) != nullptr;
    };
    auto escape = [&] {
        xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window->winId())});
        xdo({QStringLiteral("key"), QStringLiteral("Escape")});
    };
    if (!shown("openAccessLink")) {
        click("paintingInfoButton");
    }
    ASSERT_TRUE(processUntil([&] { return shown("openAccessLink"); }, 5s));
    escape();
    EXPECT_TRUE(processUntil([&] { return !shown("openAccessLink"); }, 5s)) << "painting information";
    click("customAddTile");
    ASSERT_TRUE(processUntil([&] { return item("addMenu-Solid") != nullptr; }, 5s));
    click("addMenu-Solid");
    ASSERT_TRUE(processUntil([&] { return shown("editorPreview"); }, 5s));
    escape();
    EXPECT_TRUE(processUntil([&] { return !shown("editorPreview"); }, 5s)) << "colour editor";
}

// Where a gradient is looked at: the middle of each edge and two corners of a rectangle, `inset` pixels in.
enum class Spot { left, top, right, bottom, topLeft, topRight, bottomLeft, bottomRight };

QColor colourAt(const QImage& image, const QRect& area, Spot spot, int inset) {
    const QRect r = area.adjusted(inset, inset, -inset, -inset);
    const QPoint c = r.center();
    switch (spot) {
    case Spot::left:
        return image.pixelColor(r.left(), c.y());
    case Spot::top:
        return image.pixelColor(c.x(), r.top());
    case Spot::right:
        return image.pixelColor(r.right(), c.y());
    case Spot::bottom:
        return image.pixelColor(c.x(), r.bottom());
    case Spot::topLeft:
        return image.pixelColor(r.topLeft());
    case Spot::topRight:
        return image.pixelColor(r.topRight());
    case Spot::bottomLeft:
        return image.pixelColor(r.bottomLeft());
    case Spot::bottomRight:
        return image.pixelColor(r.bottomRight());
    }
    return {};
}

TEST_F(InspectorTabsTest, GradientSwatchesRunTheWayThePreviewDrawsThem) {
    open();
    // No zoom and no shadow, wide padding: the canvas shows plain background all round the screen.
    model().timeline()->removeAllZoomRegions();
    PreviewConfiguration plain = look();
    plain.backgroundShadowDepth = 0;
    plain.backgroundPadding = 0.2;
    model().presentation()->setConfiguration(plain);
    model().playback()->seek(0.5);
    EditorPresentation* editor = model().presentation();
    ASSERT_TRUE(editor);

    // A user gradient from green to blue: how green a pixel is tells how near the first colour it is.
    const QString id = editor->addGradientBackground(QStringLiteral("00FF00"), QStringLiteral("0000FF"), 45);
    ASSERT_FALSE(id.isEmpty());
    auto greenness = [](QColor c) { return c.green() - c.blue(); };
    auto isGradient = [](QColor c) { return c.red() < 40 && c.green() + c.blue() > 150; };
    struct Case {
        double angle;
        Spot first, second; // the ends nearest the first and the second colour
    };
    const Case cases[] = {
        {0, Spot::left, Spot::right},   {45, Spot::bottomLeft, Spot::topRight},
        {90, Spot::bottom, Spot::top},  {135, Spot::bottomRight, Spot::topLeft},
        {180, Spot::right, Spot::left}, {270, Spot::top, Spot::bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ASSERT_TRUE(
            editor->replaceWithGradient(id, QStringLiteral("00FF00"), QStringLiteral("0000FF"), c.angle));
        const QImage image = grabPreview();
        save(image, QStringLiteral("inspector-gradient-%1").arg(c.angle));
        QQuickItem* swatch = findItem(QStringLiteral("customSwatch-") + id);
        ASSERT_TRUE(swatch);
        const QRect swatchArea =
            swatch->mapRectToScene(QRectF(0, 0, swatch->width(), swatch->height())).toRect();
        // Inside the border and the rounded corners.
        EXPECT_GT(greenness(colourAt(image, swatchArea, c.first, 8)),
                  greenness(colourAt(image, swatchArea, c.second, 8)) + 60)
            << "swatch";
        const QRect canvas = extentOf(image, card(), isGradient);
        ASSERT_GT(canvas.width(), 150);
        EXPECT_GT(greenness(colourAt(image, canvas, c.first, 3)),
                  greenness(colourAt(image, canvas, c.second, 3)) + 60)
            << "preview";
    }

    // A preset gradient (Ember, lighter to darker): top-left to bottom-right in the swatch and the preview.
    click("presetSwatch-Ember");
    ASSERT_TRUE(processUntil([&] { return look().backgroundStyle == BackgroundStyle::gradientEmber; }, 5s));
    // The pointer leaves, and the swatch's tool tip with it.
    const QPoint away = m_window->mapToGlobal(QPoint(m_window->width() / 2, 10));
    xdo({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())});
    settle(1500ms);
    const QImage image = grabPreview();
    save(image, QStringLiteral("inspector-gradient-ember"));
    QQuickItem* swatch = item("presetSwatch-Ember");
    ASSERT_TRUE(swatch);
    const QRect swatchArea = swatch->mapRectToScene(QRectF(0, 0, swatch->width(), swatch->height())).toRect();
    EXPECT_GT(colourAt(image, swatchArea, Spot::topLeft, 8).red(),
              colourAt(image, swatchArea, Spot::bottomRight, 8).red() + 15);
    auto isEmber = [](QColor c) { return c.red() > 100 && c.red() < 200 && c.green() < 90 && c.blue() < 70; };
    const QRect canvas = extentOf(image, card(), isEmber);
    ASSERT_GT(canvas.width(), 150);
    EXPECT_GT(colourAt(image, canvas, Spot::topLeft, 3).red(),
              colourAt(image, canvas, Spot::bottomRight, 3).red() + 15);
}

TEST_F(InspectorTabsTest, EightCustomBackgroundsLeaveNoAddTileAndImagesLoadFromAnyPath) {
    open();
    EditorPresentation* editor = model().presentation();
    ASSERT_TRUE(editor);
    // An image in a folder and file whose names hold '#', and an unreadable "picture".
    const QString folder = m_scratch.filePath(QStringLiteral("shots #2"));
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/green#1.png");
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(20, 220, 40));
    ASSERT_TRUE(green.save(picture));
    const QString broken = folder + QStringLiteral("/broken#.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture here");
    file.close();

    ASSERT_TRUE(editor->addBackgroundImage(QUrl::fromLocalFile(picture)));
    EXPECT_EQ(look().customBackgroundImagePath, picture.toStdString());
    ASSERT_TRUE(editor->addBackgroundImage(QUrl::fromLocalFile(broken)));
    const QString pictureId = QString::fromStdString(look().customBackgrounds[0].id.toString());
    const QString brokenId = QString::fromStdString(look().customBackgrounds[1].id.toString());
    settle();
    QQuickItem* pictureSwatch = findItem(QStringLiteral("customSwatch-") + pictureId);
    ASSERT_TRUE(pictureSwatch);
    QQuickItem* image = findVisibleIn(pictureSwatch, QStringLiteral("customImage"));
    ASSERT_TRUE(image);
    ASSERT_TRUE(processUntil([&] { return image->property("status").toInt() == 1; }, 10s)) << "Image.Ready";
    QQuickItem* brokenSwatch = findItem(QStringLiteral("customSwatch-") + brokenId);
    ASSERT_TRUE(brokenSwatch);
    EXPECT_TRUE(processUntil(
        [&] { return findVisibleIn(brokenSwatch, QStringLiteral("imageFallback")) != nullptr; }, 10s));
    settle();
    const QImage shot = m_window->grabWindow();
    save(shot, QStringLiteral("inspector-background-images"));
    const QColor middle = shot.pixelColor(
        pictureSwatch->mapToScene(QPointF(pictureSwatch->width() / 2, pictureSwatch->height() / 2))
            .toPoint());
    EXPECT_TRUE(middle.green() > 180 && middle.red() < 60) << middle.name().toStdString();

    // Selecting the colour swatch keeps the image path; five more, then one from the tile: eight.
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(editor
                         ->addSolidBackground(
                             QStringLiteral("%1%1%1").arg(20 + 30 * i, 2, 16, QLatin1Char('0')).toUpper())
                         .isEmpty());
    }
    settle();
    EXPECT_EQ(look().customBackgroundImagePath, broken.toStdString())
        << "adding colours keeps the image path";
    ASSERT_TRUE(item("customAddTile"));
    click("customAddTile");
    ASSERT_TRUE(processUntil([&] { return item("addMenu-Solid") != nullptr; }, 5s));
    click("addMenu-Solid");
    ASSERT_TRUE(processUntil([&] { return look().customBackgrounds.size() == 8; }, 5s));
    settle();
    EXPECT_FALSE(item("customAddTile")) << "eight: the tile is gone";
    const auto& last = std::get<CustomBackgroundItem::Solid>(look().customBackgrounds.back().kind);
    EXPECT_EQ(last.hex, "3B82F6");
    EXPECT_TRUE(editor->addSolidBackground(QStringLiteral("000000")).isEmpty()) << "a ninth is refused";
    QQuickItem* count = nullptr;
    for (QQuickItem* child : item("customHeader")->childItems()) {
        if (child->objectName() == QStringLiteral("sectionCount")) {
            count = child;
        }
    }
    ASSERT_TRUE(count);
    EXPECT_EQ(count->property("text").toString(), QString::fromUtf8("\u00B7 8/8"));
    saveWindow(QStringLiteral("inspector-background-eight"));

    // The delete button on hover removes an item.
    QQuickItem* swatch = findItem(QStringLiteral("customSwatch-") + brokenId);
    // Bottom left: the hover delete button covers the top right of a small swatch.
    const QPoint over = globalAt(swatch, QPointF(5, swatch->height() - 5));
    clickAt(over);
    settle();
    // The pointer rests on the swatch (found again: the grid may have rebuilt it).
    xdo({QStringLiteral("mousemove"), QString::number(over.x() + 1), QString::number(over.y())});
    settle();
    swatch = findItem(QStringLiteral("customSwatch-") + brokenId);
    ASSERT_TRUE(swatch);
    EXPECT_TRUE(swatch->property("isSelected").toBool());
    EXPECT_EQ(look().customBackgroundImagePath, broken.toStdString()) << "an image item's path";
    QQuickItem* remove = findVisibleIn(swatch, QStringLiteral("customDelete"));
    ASSERT_TRUE(remove);
    clickAt(globalAt(remove, QPointF(remove->width() / 2, remove->height() / 2)));
    ASSERT_TRUE(processUntil([&] { return look().customBackgrounds.size() == 7; }, 5s));
    settle();
    EXPECT_TRUE(item("customAddTile"));
}

TEST_F(InspectorTabsTest, TheImageItemOpensAFileDialogInTheEditorWhosePickIsAdded) {
    open();
    const QString folder = m_scratch.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/violet.png");
    QImage violet(320, 200, QImage::Format_RGB32);
    violet.fill(QColor(150, 40, 220));
    ASSERT_TRUE(violet.save(picture));

    click("customAddTile");
    ASSERT_TRUE(processUntil([&] { return item("addMenu-Image") != nullptr; }, 5s));
    click("addMenu-Image");
    QObject* dialog = m_window->rootObject()->findChild<QObject*>(QStringLiteral("backgroundImageDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(processUntil([&] { return dialog->property("visible").toBool(); }, 10s))
        << "the dialog opens";
    EXPECT_EQ(dialog->property("parentWindow").value<QObject*>(), m_window.get()) << "over the editor window";
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    ASSERT_TRUE(processUntil([&] { return item("fileDialogDelegate0") != nullptr; }, 10s))
        << "the dialog shows in the editor window and lists the folder";
    saveWindow(QStringLiteral("inspector-background-image-dialog"));
    click(QStringLiteral("fileDialogDelegate0"), QStringLiteral("1"), 2);
    ASSERT_TRUE(processUntil([&] { return look().customBackgrounds.size() == 1; }, 10s))
        << "the picked picture becomes a custom background";
    EXPECT_EQ(look().customBackgroundImagePath, picture.toStdString());
    EXPECT_FALSE(dialog->property("visible").toBool());
}

class StoredBackgroundsTest : public InspectorTabsTest {};

TEST_F(StoredBackgroundsTest, AGradientAddedFromTheTabIsStoredAndTheNextEditorHasIt) {
    auto state = makeAppState(m_scratch.filePath(QStringLiteral("Quorvane.conf")));
    EditorWindowOpenerService opener(m_engine.get());
    state->setEditorWindowOpener(&opener);
    test::TemporaryFolder sessions("inspector-handover");
    const auto [first, second] = twoRecordings(sessions);

    state->openEditor(first);
    auto* editor = qobject_cast<EditorWindow*>(state->editorWindow());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(processUntil([&] { return editor->isExposed(); }));
    settle(800ms);
    auto findIn2 = [&](const char* name) {
        return findVisibleIn(editor->contentItem(), QString::fromLatin1(name));
    };
    auto clickIn = [&](const char* name) {
        QQuickItem* found = findIn2(name);
        ASSERT_TRUE(found) << name;
        clickAt(editor->mapToGlobal(
            found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint()));
        settle(300ms);
    };
    clickIn("customAddTile");
    ASSERT_TRUE(processUntil([&] { return findIn2("addMenu-Gradient") != nullptr; }, 5s));
    clickIn("addMenu-Gradient");
    ASSERT_TRUE(processUntil([&] { return findIn2("angleText") != nullptr; }, 5s));
    settle();
    save(editor->grabWindow(), QStringLiteral("inspector-background-gradient-editor"));
    ASSERT_EQ(state->settings()->customBackgrounds().size(), 1u);
    auto gradient = std::get<CustomBackgroundItem::Gradient>(state->settings()->customBackgrounds()[0].kind);
    EXPECT_EQ(gradient.hex0, "3B82F6");
    EXPECT_EQ(gradient.hex1, "A855F7");
    EXPECT_EQ(gradient.angleDegrees, 135);
    EXPECT_EQ(findIn2("angleText")->property("text").toString(), QString::fromUtf8("135°"));

    // Our colour picker streams its changes to the item.
    clickIn("colorWell-End");
    ASSERT_TRUE(processUntil([&] { return findIn2("colorSquare") != nullptr; }, 5s));
    QQuickItem* square = findIn2("colorSquare");
    const QPoint from = editor->mapToGlobal(square->mapToScene(QPointF(square->width() - 2, 2)).toPoint());
    xdo({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    std::set<std::string> seen;
    for (int step = 1; step <= 6; ++step) {
        xdo({QStringLiteral("mousemove"), QString::number(from.x() - 15 * step),
             QString::number(from.y() + 10 * step)});
        settle(60ms);
        seen.insert(
            std::get<CustomBackgroundItem::Gradient>(state->settings()->customBackgrounds()[0].kind).hex1);
    }
    save(editor->grabWindow(), QStringLiteral("inspector-background-color-picker"));
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    settle();
    EXPECT_GE(seen.size(), 3u) << "changes reached the model while dragging";
    gradient = std::get<CustomBackgroundItem::Gradient>(state->settings()->customBackgrounds()[0].kind);
    EXPECT_EQ(gradient.hex0, "3B82F6");
    EXPECT_NE(gradient.hex1, "A855F7");
    EXPECT_EQ(QString::fromStdString(gradient.hex1), QString::fromStdString(gradient.hex1).toUpper());
    EXPECT_EQ(gradient.hex1.size(), 6u);

    state->openEditor(second);
    auto* next = qobject_cast<EditorWindow*>(state->editorWindow());
    ASSERT_TRUE(next && next != editor);
    ASSERT_TRUE(processUntil([&] { return next->isExposed(); }));
    const PreviewConfiguration& reopened = next->viewModel()->presentation()->configuration();
    ASSERT_EQ(reopened.customBackgrounds.size(), 1u);
    EXPECT_EQ(reopened.customBackgrounds[0].kind, CustomBackgroundItem::Kind(gradient));
    EXPECT_EQ(reopened.backgroundStyle, BackgroundStyle::custom);
    settle(800ms);
    const QString id = QString::fromStdString(reopened.customBackgrounds[0].id.toString());
    QQuickItem* swatch = findVisibleIn(next->contentItem(), QStringLiteral("customSwatch-") + id);
    ASSERT_TRUE(swatch);
    EXPECT_TRUE(swatch->property("isSelected").toBool());
    save(next->grabWindow(), QStringLiteral("inspector-background-reopened"));
    EditorWindow::closeFromApp(next);
    processUntil([&] { return !state->editorWindow(); });
}

} // namespace
} // namespace qv
