// The theme in real windows: one theme per window (a window that stays dark keeps its popups and menus
// dark on a light desktop, while a window that follows the desktop changes with it), its fonts, and the
// icon set drawn in the theme's colours.

#include "tests/controls/ControlsTestSupport.h"

#include "controls/Icon.h"
#include "controls/Theme.h"

#include <QFontInfo>
#include <QImage>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;
using test::QmlWindow;
using C = Theme::Colour;

const char* kWindowOfItsOwn = R"(
import QtQuick
import Quorvane.Controls

Rectangle {
    width: 240
    height: 160
    color: Theme.background
    property bool darkWindow: false
    Theme.appearance: darkWindow ? Theme.AlwaysDark : Theme.FollowsDesktop

    Button { objectName: "button"; x: 20; y: 20; text: "Remove"; kind: "filled"; destructive: true }
    Menu {
        id: menu
        objectName: "menu"
        MenuItem { objectName: "item"; text: "One"; checkMark: true }
    }
}
)";

QColor colourOf(QQuickItem* item) {
    return item ? item->property("color").value<QColor>() : QColor();
}

// On a light desktop a window that stays dark draws dark, its menu included, and one that follows the
// desktop draws light; when the desktop turns dark, only the second changes.
TEST(WindowTheme, EachWindowHasOneAppearanceForEverythingInIt) {
    test::application();
    test::Portal portal(2);
    ASSERT_TRUE(portal.ready());
    QmlWindow dark(kWindowOfItsOwn);
    dark.root()->setProperty("darkWindow", true);
    QmlWindow following(kWindowOfItsOwn);
    ASSERT_TRUE(
        processUntil([&] { return colourOf(following.root()) == Theme::colour(C::background, false); }, 30s))
        << "the portal's light preference";

    EXPECT_EQ(colourOf(dark.root()), Theme::colour(C::background, true));
    // The menus open in their windows' overlays.
    for (QmlWindow* window : {&dark, &following}) {
        QObject* menu = window->root()->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(processUntil([&] { return menu->property("opened").toBool(); }));
    }
    auto menuBackground = [](QmlWindow& window) {
        QObject* menu = window.root()->findChild<QObject*>(QStringLiteral("menu"));
        return menu ? colourOf(menu->property("background").value<QQuickItem*>()) : QColor();
    };
    EXPECT_EQ(menuBackground(dark), Theme::colour(C::elevatedBackground, true));
    EXPECT_EQ(menuBackground(following), Theme::colour(C::elevatedBackground, false));
    auto fill = [](QmlWindow& window) {
        QQuickItem* button = window.item("button");
        return button ? colourOf(button->property("background").value<QQuickItem*>()) : QColor();
    };
    // The fill moves to its colour with the theme's spring.
    EXPECT_TRUE(processUntil([&] { return fill(dark).rgb() == Theme::colour(C::destructive, true).rgb(); }))
        << fill(dark).name().toStdString();
    EXPECT_TRUE(processUntil([&] {
        return fill(following).rgb() == Theme::colour(C::destructive, false).rgb();
    })) << fill(following).name().toStdString();
    dark.view().grabWindow().save(test::screenshotPath(QStringLiteral("controls-theme-dark-window")));
    following.view().grabWindow().save(
        test::screenshotPath(QStringLiteral("controls-theme-following-window")));

    portal.change(1);
    EXPECT_TRUE(
        processUntil([&] { return colourOf(following.root()) == Theme::colour(C::background, true); }, 30s));
    EXPECT_EQ(menuBackground(following), Theme::colour(C::elevatedBackground, true));
    EXPECT_EQ(colourOf(dark.root()), Theme::colour(C::background, true));

    // A window that asks for the dark appearance after it was drawn changes at once.
    portal.change(2);
    ASSERT_TRUE(
        processUntil([&] { return colourOf(following.root()) == Theme::colour(C::background, false); }, 30s));
    following.root()->setProperty("darkWindow", true);
    EXPECT_EQ(colourOf(following.root()), Theme::colour(C::background, true));
    EXPECT_EQ(menuBackground(following), Theme::colour(C::elevatedBackground, true));
}

const char* kIcons = R"(
import QtQuick
import Quorvane.Controls

Rectangle {
    width: 200
    height: 60
    color: "black"
    Row {
        x: 10; y: 10
        spacing: 10
        Icon { objectName: "red"; name: "stop.fill"; size: 40; color: "#ff0000" }
        Icon { objectName: "thin"; name: "xmark"; size: 40; weight: 1; color: "white" }
        Icon { objectName: "thick"; name: "xmark"; size: 40; weight: 4; color: "white" }
        Icon { objectName: "unknown"; name: "no.such.picture"; size: 40; color: "white" }
    }
}
)";

// How many pixels of `area` are lit.
int litPixels(const QImage& image, const QRect& area) {
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            lit += qGray(image.pixel(x, y)) > 60 ? 1 : 0;
        }
    }
    return lit;
}

TEST(Icon, DrawsThePictureOfItsNameInItsColourAndWeight) {
    QmlWindow window(kIcons);
    ASSERT_TRUE(window.root());
    processUntil([] { return false; }, 300ms);
    const QImage image = window.view().grabWindow();
    image.save(test::screenshotPath(QStringLiteral("controls-icons")));
    auto area = [&](const char* name) {
        QQuickItem* item = window.item(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() : QRect();
    };
    EXPECT_EQ(area("red").size(), QSize(40, 40));
    const QColor middle = image.pixelColor(area("red").center());
    EXPECT_TRUE(test::near(middle, QColor(255, 0, 0), 2)) << middle.name().toStdString();

    const int thin = litPixels(image, area("thin"));
    const int thick = litPixels(image, area("thick"));
    EXPECT_GT(thin, 40);
    EXPECT_GT(thick, thin * 2) << "the weight widens the lines";

    EXPECT_FALSE(window.item("unknown")->property("exists").toBool());
    EXPECT_TRUE(window.item("thin")->property("exists").toBool());
    EXPECT_EQ(litPixels(image, area("unknown")), 0);
}

// Only the set's line is rewritten; a name that could leave the set is no name.
TEST(Icon, DocumentSetsTheLineAndTheColour) {
    test::application();
    const QString line = QString::fromUtf8(Icon::document(QStringLiteral("xmark"), QColor(1, 2, 3), 16, 3));
    EXPECT_TRUE(line.contains(QStringLiteral("stroke=\"#010203\""))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("stroke-width=\"3.0000\""))) << line.toStdString();
    const QString scaled = QString::fromUtf8(Icon::document(QStringLiteral("xmark"), Qt::white, 32, 3));
    EXPECT_TRUE(scaled.contains(QStringLiteral("stroke-width=\"1.5000\""))) << "3 pixels at twice the size";
    // The slash's dark edge is a colour of its own, and its widths are the picture's.
    const QString slash = QString::fromUtf8(Icon::document(QStringLiteral("mic.slash.fill"), Qt::red, 12, 3));
    EXPECT_TRUE(slash.contains(QStringLiteral("#000")));
    EXPECT_TRUE(slash.contains(QStringLiteral("stroke-width=\"4\"")));
    EXPECT_FALSE(slash.contains(QStringLiteral("currentColor")));
    for (const char* name : {"", "../controls/icons/xmark", "xmark.svg", "XMARK", "no.such"}) {
        EXPECT_TRUE(Icon::document(QString::fromLatin1(name), Qt::white, 12, 1).isEmpty()) << name;
    }
}

TEST(ThemeFonts, FacesOfTheFamilyByWeight) {
    test::application();
    Theme theme(true, nullptr);
    ASSERT_TRUE(Theme::hasFace(QStringLiteral("JetBrainsMono-Regular"))) << "fonts-jetbrains-mono is missing";
    EXPECT_FALSE(Theme::hasFace(QStringLiteral("JetBrainsMono-Black")));
    struct Case {
        int weight;
        int drawn;
    } cases[] = {{QFont::Thin, QFont::Thin},           {QFont::Normal, QFont::Normal},
                 {QFont::DemiBold, QFont::DemiBold},   {QFont::Black, QFont::ExtraBold},
                 {QFont::ExtraBold, QFont::ExtraBold}, {450, QFont::Normal}};
    for (const Case& c : cases) {
        const QFont font = theme.font(13, c.weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("JetBrains Mono")) << c.weight;
        EXPECT_EQ(info.weight(), c.drawn) << c.weight;
        EXPECT_EQ(font.pixelSize(), 13);
        EXPECT_TRUE(info.fixedPitch());
    }
}

} // namespace
} // namespace qv
