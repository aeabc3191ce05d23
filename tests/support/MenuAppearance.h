#pragma once

// Checks that a window's menus keep the window's dark theme whichever appearance the desktop prefers:
// the test portal announces a dark, then a light colour scheme, and each open menu's background is read
// from the window's picture.

#include "controls/ColorSchemeMonitor.h"
#include "controls/Theme.h"
#include "tests/controls/TestPortal.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/QtTestApplication.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace qv::test {

/// Runs `body` once on a dark and once on a light desktop, each time once this process has taken the
/// colour scheme the portal announced; `body` gets "dark" or "light".
inline void onDarkAndLightDesktops(const std::function<void(const char* appearance)>& body) {
    Portal portal(1);
    ASSERT_TRUE(portal.ready());
    struct Case {
        int scheme; // the portal's colour scheme: 1 dark, 2 light
        const char* name;
    };
    for (const Case c : {Case{1, "dark"}, Case{2, "light"}}) {
        SCOPED_TRACE(c.name);
        portal.change(c.scheme);
        ASSERT_TRUE(processUntil([&] { return ColorSchemeMonitor::shared().isDark() == (c.scheme == 1); },
                                 std::chrono::seconds(30)));
        body(c.name);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

/// Expects the open `menu` to be drawn in the dark theme in `image` (the picture of its window): the
/// middle of its top padding, clear of its entries and its rounded corners, has the dark elevated colour.
inline void expectMenuIsDark(QObject* menu, const QImage& image) {
    ASSERT_TRUE(menu);
    auto* background = menu->property("background").value<QQuickItem*>();
    ASSERT_TRUE(background);
    const QColor dark = Theme::colour(Theme::Colour::elevatedBackground, true);
    const QPoint probe = background->mapToScene(QPointF(background->width() / 2, 2)).toPoint();
    EXPECT_TRUE(near(image.pixelColor(probe), dark, 3)) << image.pixelColor(probe).name().toStdString();
}

} // namespace qv::test
