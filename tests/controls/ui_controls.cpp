// The controls in a real window of the desktop harness, driven by the desktop's own keyboard and pointer:
// Tab reaches every control and draws its focus ring, Space and Return press buttons and flip switches,
// the arrow keys move sliders and walk menus, also where the window binds those keys to shortcuts of its
// own; a click takes no keyboard focus, so the window's shortcuts keep working after one.

#include "tests/controls/ControlsTestSupport.h"

#include <QAccessible>
#include <QAccessibleInterface>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;
using test::QmlWindow;

const char* kGallery = R"(
import QtQuick
import Quorvane.Controls

Rectangle {
    width: 320
    height: 300
    color: Theme.background
    property int presses: 0
    property int iconPresses: 0
    property int windowKeys: 0
    property real movedTo: -1
    property string chosen

    // The window's own Space and arrow keys, as the editor binds them.
    Shortcut { sequence: "Space"; onActivated: windowKeys += 1 }
    Shortcut { sequence: "Left"; onActivated: windowKeys += 1 }
    Shortcut { sequence: "Right"; onActivated: windowKeys += 1 }

    Column {
        x: 20; y: 20
        spacing: 16
        Button { objectName: "button"; text: "Press"; onClicked: presses += 1 }
        IconButton { objectName: "iconButton"; icon.name: "trash"; help: "Delete"; onClicked: iconPresses += 1 }
        Switch { objectName: "switch"; Accessible.name: "Shown" }
        Slider { objectName: "slider"; width: 200; from: 0; to: 10; value: 5; Accessible.name: "Level"; onValueMoved: v => movedTo = v }
        Button {
            objectName: "menuButton"
            text: "Choose"
            onClicked: menu.open()
            Menu {
                id: menu
                objectName: "menu"
                MenuItem { text: "One"; onTriggered: chosen = "One" }
                MenuSeparator {}
                MenuItem { text: "Two"; checkMark: true; onTriggered: chosen = "Two" }
            }
        }
    }
}
)";

bool hasFocus(QQuickItem* item) {
    return item && item->hasActiveFocus() && item->property("visualFocus").toBool();
}

TEST(Controls, TabReachesEachControlAndItsKeysWorkIt) {
    QmlWindow window(kGallery);
    QQuickItem* root = window.root();
    ASSERT_TRUE(root);
    window.activate();

    window.key("Tab");
    ASSERT_TRUE(processUntil([&] { return hasFocus(window.item("button")); }))
        << "Tab reaches the first control";
    window.view().grabWindow().save(test::screenshotPath(QStringLiteral("controls-focus-ring")));
    window.key("space");
    window.key("Return");
    EXPECT_EQ(root->property("presses").toInt(), 2);

    window.key("Tab");
    ASSERT_TRUE(processUntil([&] { return hasFocus(window.item("iconButton")); }));
    window.key("KP_Enter");
    EXPECT_EQ(root->property("iconPresses").toInt(), 1);

    window.key("Tab");
    ASSERT_TRUE(processUntil([&] { return hasFocus(window.item("switch")); }));
    window.key("space");
    EXPECT_TRUE(window.item("switch")->property("checked").toBool());
    window.key("Return");
    EXPECT_FALSE(window.item("switch")->property("checked").toBool());

    window.key("Tab");
    QQuickItem* slider = window.item("slider");
    ASSERT_TRUE(processUntil([&] { return hasFocus(slider); }));
    window.key("Right");
    EXPECT_TRUE(processUntil([&] { return root->property("movedTo").toDouble() > 5; }));
    EXPECT_NEAR(root->property("movedTo").toDouble(), 5.1, 1e-9) << "a hundredth of the range per key";
    window.key("Left");
    window.key("Left");
    EXPECT_TRUE(processUntil([&] { return std::abs(root->property("movedTo").toDouble() - 4.9) < 1e-9; }));

    EXPECT_EQ(root->property("windowKeys").toInt(), 0) << "the focused control kept its keys";

    window.key("Tab");
    ASSERT_TRUE(processUntil([&] { return hasFocus(window.item("menuButton")); }));
    window.key("space");
    QObject* menu = root->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(processUntil([&] { return menu->property("opened").toBool(); }));
    window.view().grabWindow().save(test::screenshotPath(QStringLiteral("controls-menu")));
    // Down to "One", over the separator to "Two", and Return chooses it.
    window.key("Down");
    window.key("Down");
    window.key("Return");
    EXPECT_TRUE(processUntil([&] { return !menu->property("opened").toBool(); }));
    EXPECT_EQ(root->property("chosen").toString(), QStringLiteral("Two"));
    EXPECT_EQ(root->property("windowKeys").toInt(), 0);
}

TEST(Controls, AClickTakesNoKeyboardFocus) {
    QmlWindow window(kGallery);
    QQuickItem* root = window.root();
    ASSERT_TRUE(root);
    window.activate();
    window.click(window.item("button"));
    EXPECT_EQ(root->property("presses").toInt(), 1);
    window.click(window.item("switch"));
    EXPECT_TRUE(window.item("switch")->property("checked").toBool());
    EXPECT_FALSE(window.item("button")->hasActiveFocus());
    EXPECT_FALSE(window.item("switch")->hasActiveFocus());
    window.key("space");
    window.key("Right");
    EXPECT_EQ(root->property("windowKeys").toInt(), 2) << "the window's shortcuts still answer";
    EXPECT_EQ(root->property("presses").toInt(), 1);
}

// The accessible names and roles come with the controls: a button's title, an icon button's help, the
// name a switch or slider is given. (The roles are set while accessibility is on, as with a screen reader.)
TEST(Controls, AccessibleNamesAndRoles) {
    test::application();
    QAccessible::setActive(true);
    QmlWindow window(kGallery);
    struct Case {
        const char* item;
        QAccessible::Role role;
        const char* name;
    } cases[] = {
        {"button", QAccessible::Button, "Press"},
        {"iconButton", QAccessible::Button, "Delete"},
        {"switch", QAccessible::CheckBox, "Shown"},
        {"slider", QAccessible::Slider, "Level"},
    };
    for (const Case& c : cases) {
        QQuickItem* item = window.item(c.item);
        ASSERT_TRUE(item) << c.item;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(accessible) << c.item;
        EXPECT_EQ(accessible->role(), c.role) << c.item;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(c.name)) << c.item;
    }
}

} // namespace
} // namespace qv
