// The inspector's controls on their own, in a window of the desktop harness: what they draw and what
// they report.

#include "tests/support/DesktopTools.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/QuickItems.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono_literals;

void settle(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

const char* kGallery = R"(
import QtQuick
import Quorvane.Editor
import Quorvane.Controls

Rectangle {
    id: root
    width: 332
    height: 560
    color: Theme.background
    property string lastAspect
    property string lastShape
    property string lastAnchor
    property int anchorPicks: 0

    Column {
        x: 16; y: 16
        width: 300
        spacing: 20

        EditorInspectorGroup {
            objectName: "group"
            width: parent.width
            title: "Behavior"
            EditorValueSlider {
                width: parent.width
                title: "Padding"
                valueText: "8%"
                Rectangle { width: parent.width; height: 4; radius: 2; color: Theme.subtleFill }
            }
            InspectorToggleRow { objectName: "toggle"; width: parent.width; title: "Show cursor"; isOn: true }
        }
        AspectRatioGrid {
            objectName: "grid"
            width: parent.width
            gridColumns: 3
            selected: "square"
            onSelect: aspect => root.lastAspect = aspect
        }
        WebcamShapePicker {
            width: parent.width
            selection: "rounded"
            onSelect: option => root.lastShape = option
        }
        WebcamPositionPicker {
            objectName: "positions"
            width: 300
            height: 200
            selected: "bottomRight"
            onSelect: anchor => { root.lastAnchor = anchor; root.anchorPicks += 1 }
        }
    }
}
)";

TEST(InspectorControls, DrawTheirPartsAndReportChoicesUnfiltered) {
    test::application();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    QQmlComponent component(&engine);
    component.setData(kGallery, QUrl(QStringLiteral("qrc:/gallery.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, component.create());
    view.show();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!view.isExposed() && std::chrono::steady_clock::now() < end) {
        settle(20ms);
    }
    settle(500ms);
    QQuickItem* root = view.rootObject();
    ASSERT_TRUE(root);

    auto* header = test::findItem(root, QStringLiteral("groupHeader"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->property("text").toString(), QStringLiteral("BEHAVIOR"));

    // Two rows of three cells; the ratio glyphs keep the box's limits.
    auto* original = test::findItem(root, QStringLiteral("aspectCell-original"));
    auto* square = test::findItem(root, QStringLiteral("aspectCell-square"));
    auto* tall = test::findItem(root, QStringLiteral("aspectCell-tall"));
    ASSERT_TRUE(original && square && tall);
    EXPECT_LT(original->y(), square->y());
    EXPECT_EQ(square->y(), tall->y());
    EXPECT_EQ(original->property("outlineWidth").toDouble(), 30);
    EXPECT_EQ(original->property("outlineHeight").toDouble(), 22);
    EXPECT_EQ(square->property("outlineWidth").toDouble(), 22);
    EXPECT_DOUBLE_EQ(
        test::findItem(root, QStringLiteral("aspectCell-wide"))->property("outlineHeight").toDouble(),
        16.875);
    EXPECT_DOUBLE_EQ(
        test::findItem(root, QStringLiteral("aspectCell-vertical"))->property("outlineWidth").toDouble(),
        12.375);
    EXPECT_TRUE(square->property("isSelected").toBool());

    // The position panel keeps 16:9 inside what it is offered, and its chips their size.
    auto* panel = test::findItem(root, QStringLiteral("positionPanel"));
    ASSERT_TRUE(panel);
    EXPECT_DOUBLE_EQ(panel->width(), 300);
    EXPECT_DOUBLE_EQ(panel->height(), 168.75);
    auto* corner = test::findItem(root, QStringLiteral("positionChip-bottomRight"));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->size(), QSizeF(30, 22));
    EXPECT_DOUBLE_EQ(corner->x() + corner->width(), 300 - 10);

    const QString path = test::screenshotPath(QStringLiteral("editor-inspector-controls"));
    view.grabWindow().save(path);

    // Clicks report their choice, also when it is already the selected one.
    auto clickOn = [&](const char* name) {
        QQuickItem* target = test::findItem(root, QString::fromLatin1(name));
        ASSERT_TRUE(target) << name;
        const QPoint global = view.mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
        settle(300ms);
    };
    clickOn("aspectCell-tall");
    EXPECT_EQ(root->property("lastAspect").toString(), QStringLiteral("tall"));
    clickOn("shapeButton-rounded");
    EXPECT_EQ(root->property("lastShape").toString(), QStringLiteral("rounded"));
    clickOn("positionChip-bottomRight");
    clickOn("positionChip-bottomRight");
    EXPECT_EQ(root->property("lastAnchor").toString(), QStringLiteral("bottomRight"));
    EXPECT_EQ(root->property("anchorPicks").toInt(), 2);
    clickOn("toggleSwitch");
    EXPECT_FALSE(test::findItem(root, QStringLiteral("toggle"))->property("isOn").toBool());
    view.grabWindow().save(test::screenshotPath(QStringLiteral("editor-inspector-controls-clicked")));
}

} // namespace
} // namespace qv
