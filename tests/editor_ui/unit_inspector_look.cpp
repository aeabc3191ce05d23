// The look tabs' rules: colour texts of the user's backgrounds, the custom gradient's direction, the
// corner presets' marking, the preset texts, and the swatch pictures' decoding (bounded, any path,
// refusing what is not a picture or too large).

#include "editor_ui/BackgroundImageProvider.h"
#include "editor_ui/InspectorLookRules.h"
#include "tests/support/TemporaryFolder.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

using namespace inspector;

QGuiApplication& gui() {
    static QGuiApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_editor_ui_unit";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

TEST(InspectorLook, HexTextsParseLikeAnUnsigned32BitNumber) {
    struct Case {
        const char* text;
        QColor colour;
    };
    const QColor blue(59, 130, 246);
    const Case cases[] = {
        {"3B82F6", blue},       {"#3B82F6", blue},
        {"+3B82F6", blue},      {"FF3B82F6", blue},
        {"3b82f6", blue},       {"1FF3B82F6", Qt::black},
        {"3B82G6", Qt::black},  {"", Qt::black},
        {"-3B82F6", Qt::black}, {"##3B82F6", Qt::black},
        {" 3B82F6", Qt::black}, {"0x3B82F6", Qt::black},
        {"#", Qt::black},       {"FFFFFF", QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const QColor got = parseHexColor(c.text);
        EXPECT_EQ(got.rgba(), c.colour.rgba()) << c.text << " gave " << got.name().toStdString();
        EXPECT_EQ(got.alpha(), 255) << c.text;
    }
}

TEST(InspectorLook, ColoursFormatAsSixUpperCaseDigitsRoundingHalvesUp) {
    EXPECT_EQ(hexString(QColor(59, 130, 246)), QStringLiteral("3B82F6"));
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), QStringLiteral("8000FF"));
    EXPECT_EQ(hexString(QColor::fromHsvF(0.6f, 0.76f, 0.965f)),
              hexString(QColor::fromHsvF(0.6f, 0.76f, 0.965f).toRgb()));
    EXPECT_EQ(hexString(QColor()), QStringLiteral("000000")) << "an invalid colour is black";
    // A round trip keeps the text.
    for (const char* text : {"3B82F6", "A855F7", "000000", "FFFFFF", "7F8081"}) {
        EXPECT_EQ(hexString(parseHexColor(text)), QString::fromLatin1(text));
    }
}

// The swatch lays a gradient out as the canvas does: through the centre, the ends half a diagonal away,
// the angle counted with y upwards on a rectangle whose rows run downwards.
TEST(InspectorLook, CustomGradientRunsAlongItsAngleAsTheCanvasLaysIt) {
    const QSizeF size(100, 50);
    const double m = std::hypot(100.0, 50.0) / 2;
    const double q = m * std::sqrt(0.5);
    struct Case {
        double angle;
        QPointF start, end;
    };
    const Case cases[] = {
        {0, {50 - m, 25}, {50 + m, 25}},   {45, {50 - q, 25 + q}, {50 + q, 25 - q}},
        {90, {50, 25 + m}, {50, 25 - m}},  {135, {50 + q, 25 + q}, {50 - q, 25 - q}},
        {180, {50 + m, 25}, {50 - m, 25}},
    };
    for (const Case& c : cases) {
        const auto [start, end] = customGradientPoints(c.angle, size);
        EXPECT_NEAR(start.x(), c.start.x(), 1e-9) << c.angle;
        EXPECT_NEAR(start.y(), c.start.y(), 1e-9) << c.angle;
        EXPECT_NEAR(end.x(), c.end.x(), 1e-9) << c.angle;
        EXPECT_NEAR(end.y(), c.end.y(), 1e-9) << c.angle;
    }
}

TEST(InspectorLook, CornerPresetMarkedWithinHalfAThousandth) {
    EXPECT_TRUE(cornerPresetSelected(0.012, 0.012));
    EXPECT_TRUE(cornerPresetSelected(0.012, 0.01204));
    EXPECT_FALSE(cornerPresetSelected(0.012, 0.013));
    EXPECT_FALSE(cornerPresetSelected(0.012, 0.0125));
    EXPECT_TRUE(cornerPresetSelected(0.04, 0.04));
}

TEST(InspectorLook, PresetTextsNameThePaintingsAndSayTheStandInsAreOurs) {
    EXPECT_EQ(presetHelpText(BackgroundStyle::paintingVarelHaystacks),
              QString::fromUtf8("Stacks of Wheat (End of Summer) \u00B7 Orsine Varel, 1890/91"));
    EXPECT_EQ(presetHelpText(BackgroundStyle::solidBone), QStringLiteral("Bone"));
    EXPECT_EQ(presetHelpText(BackgroundStyle::gradientHarborDusk), QStringLiteral("Harbor Dusk"));
    const QString caption = paintingCaptionLine(BackgroundStyle::paintingVarelWaterloo);
    EXPECT_TRUE(caption.contains(QStringLiteral("stand-in"))) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("Waterloo Bridge, Gray Weather, 1900")))
        << caption.toStdString();
    EXPECT_TRUE(paintingCaptionLine(BackgroundStyle::solidInk).isEmpty());
}

// --- the swatch pictures ---

TEST(BackgroundImages, IdsCarryAnyPathThroughAUrl) {
    for (const QString& path : {QStringLiteral("/tmp/a#b/c?d.png"), QStringLiteral("/tmp/ä ö/%20.jpg"),
                                QStringLiteral("/x/../y/+=&.png")}) {
        const QString id = BackgroundImageProvider::idForPath(path);
        EXPECT_FALSE(id.contains(u'#') || id.contains(u'?') || id.contains(u'/') || id.contains(u'%'))
            << id.toStdString();
        EXPECT_EQ(BackgroundImageProvider::pathForId(id), path);
    }
    EXPECT_FALSE(BackgroundImageProvider::pathForId(QStringLiteral("***")));
    EXPECT_FALSE(BackgroundImageProvider::pathForId(QString()));
}

TEST(BackgroundImages, DecodesAtABoundedSizeAndRefusesWhatItCannotRead) {
    gui();
    test::TemporaryFolder folder("inspector-images");
    std::filesystem::create_directories(folder / "a#b");
    const QString big = QString::fromStdString((folder / "a#b" / "wide #1.png").string());
    QImage picture(2000, 1000, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(big));

    QString error;
    const QImage scaled = BackgroundImageProvider::decode(big, QSize(60, 60), &error);
    ASSERT_FALSE(scaled.isNull()) << error.toStdString();
    EXPECT_EQ(scaled.size(), QSize(120, 60)) << "covers the asked box, keeps its proportions";
    EXPECT_EQ(QColor(scaled.pixel(60, 30)), QColor(10, 200, 30));
    const QImage bounded = BackgroundImageProvider::decode(big, QSize(4000, 4000), &error);
    EXPECT_LE(std::max(bounded.width(), bounded.height()), 2 * BackgroundImageProvider::kMaximumSide);

    // Not a picture, missing, a folder.
    const QString text = QString::fromStdString((folder / "notes.png").string());
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();
    for (const QString& path : {text, QString::fromStdString((folder / "missing.png").string()),
                                QString::fromStdString((folder / "a#b").string())}) {
        error.clear();
        EXPECT_TRUE(BackgroundImageProvider::decode(path, QSize(60, 60), &error).isNull())
            << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
    }

    // A PNG whose header claims 100000 x 100000 pixels: refused from the header, nothing allocated.
    const QString huge = QString::fromStdString((folder / "huge.png").string());
    QFile hugeFile(huge);
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
    const unsigned char header[] = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                    13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xA0, 0,    1,
                                    0x86, 0xA0, 8,   2,   0,    0,    0,    0x27, 0x30, 0x9C, 0x9F};
    hugeFile.write(reinterpret_cast<const char*>(header), sizeof header);
    hugeFile.close();
    error.clear();
    EXPECT_TRUE(BackgroundImageProvider::decode(huge, QSize(60, 60), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace qv
