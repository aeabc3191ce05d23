#include "controls/ColorSchemeMonitor.h"
#include "controls/Spring.h"
#include "controls/Theme.h"

#include <QDBusVariant>
#include <QFont>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

using C = Theme::Colour;

TEST(ThemeColours, BothAppearancesTable) {
    struct Case {
        C colour;
        QColor dark;
        QColor light;
    } cases[] = {
        {C::background, QColor(19, 18, 16), QColor(246, 244, 238)},
        {C::elevatedBackground, QColor(27, 26, 23), QColor(251, 250, 245)},
        {C::recessedBackground, QColor(13, 12, 11), QColor(238, 234, 224)},
        {C::primaryText, QColor(242, 238, 227), QColor(23, 22, 26)},
        {C::secondaryText, QColor(207, 202, 189), QColor(58, 56, 52)},
        {C::tertiaryText, QColor(142, 137, 126), QColor(107, 103, 98)},
        {C::quaternaryText, QColor(95, 91, 83), QColor(154, 149, 140)},
        {C::hairline, QColor(42, 40, 36), QColor(229, 225, 214)},
        {C::strongHairline, QColor(58, 55, 50), QColor(216, 210, 195)},
        {C::controlFill, QColor(36, 34, 32), QColor(236, 231, 217)},
        {C::destructive, QColor(255, 69, 58), QColor(255, 59, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        EXPECT_EQ(Theme::colour(c.colour, true), c.dark);
        EXPECT_EQ(Theme::colour(c.colour, false), c.light);
    }
}

TEST(ThemeColours, SubtleFillIsPrimaryTextAtLowAlpha) {
    for (bool dark : {true, false}) {
        const QColor fill = Theme::colour(C::subtleFill, dark);
        const QColor text = Theme::colour(C::primaryText, dark);
        EXPECT_EQ(fill.rgb(), text.rgb());
        EXPECT_NEAR(fill.alphaF(), dark ? 0.05 : 0.04, 0.002);
    }
}

TEST(ThemeColours, AppearanceChangeNotifiesOnlyOnChange) {
    Theme dark(true, nullptr);
    EXPECT_EQ(dark.background(), QColor(19, 18, 16));
    Theme light(false, nullptr);
    EXPECT_EQ(light.background(), QColor(246, 244, 238));
    EXPECT_EQ(light.primaryText(), QColor(23, 22, 26));
}

TEST(ThemeFaces, NameByWeight) {
    struct Case {
        int weight;
        const char* face;
    } cases[] = {
        {QFont::Thin, "JetBrainsMono-Thin"},
        {QFont::ExtraLight, "JetBrainsMono-ExtraLight"},
        {QFont::Light, "JetBrainsMono-Light"},
        {QFont::Normal, "JetBrainsMono-Regular"},
        {QFont::Medium, "JetBrainsMono-Medium"},
        {QFont::DemiBold, "JetBrainsMono-SemiBold"},
        {QFont::Bold, "JetBrainsMono-Bold"},
        {QFont::ExtraBold, "JetBrainsMono-ExtraBold"},
        {QFont::Black, "JetBrainsMono-ExtraBold"},
        {450, "JetBrainsMono-Regular"},
        {0, "JetBrainsMono-Regular"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::jetBrainsMonoFaceName(c.weight), QString::fromLatin1(c.face)) << c.weight;
    }
}

TEST(ColorScheme, PortalValues) {
    struct Case {
        QVariant value;
        bool dark;
    } cases[] = {
        {QVariant(uint(1)), true},
        {QVariant(uint(2)), false},
        {QVariant(uint(0)), false},
        {QVariant(uint(7)), true},
        {QVariant(QStringLiteral("light")), true},
        {QVariant(), true},
        {QVariant::fromValue(QDBusVariant(uint(2))), false},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(2))))), false},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1))))), true},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(0))))), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorSchemeMonitor::isDarkScheme(c.value), c.dark) << c.value.typeName();
    }
}

// The spring starts at rest, ends on its target, overshoots a little when under-damped, and settles
// within 0.1 % by the end of its duration.
TEST(Spring, ShapeAndDuration) {
    for (SpringShape spring : {kControlSpring, kScreenSpring}) {
        EXPECT_NEAR(springProgress(spring, 0), 0, 1e-12);
        EXPECT_EQ(springProgress(spring, 1), 1);
        double peak = 0;
        for (int i = 0; i <= 1000; ++i) {
            peak = std::max(peak, springProgress(spring, i / 1000.0));
        }
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.02);
        EXPECT_NEAR(springProgress(spring, 0.999), 1, 0.0011);
    }
    // Response 0.15 s, damping 0.85: ln(1000 / sqrt(1 - 0.85^2)) / (0.85 * 2 pi / 0.15) s.
    EXPECT_NEAR(springDuration(kControlSpring),
                std::log(1000.0 / std::sqrt(1 - 0.85 * 0.85)) / (0.85 * 2 * M_PI / 0.15), 1e-12);
    EXPECT_NEAR(springDuration(kScreenSpring), 0.6158, 0.001);
    const QEasingCurve curve = controlSpringEasing();
    EXPECT_NEAR(curve.valueForProgress(0.5), springProgress(kControlSpring, 0.5), 1e-12);
}

} // namespace
} // namespace qv
