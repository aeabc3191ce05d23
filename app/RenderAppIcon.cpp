// qv_render_app_icon SVG OUTDIR SIZE…: renders the application icon into the icon theme's layout,
// OUTDIR/<size>x<size>/apps/quorvane.png for each size, and copies the SVG to OUTDIR/scalable/apps. Run by
// the build; scripts/register-url-handler installs the result for the desktop's menus and task switcher.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: qv_render_app_icon SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "qv_render_app_icon: %s is not a readable SVG picture\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "qv_render_app_icon: %s is not a size\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        if (!out.mkpath(folder) || !image.save(out.filePath(folder + QStringLiteral("/quorvane.png")))) {
            std::fprintf(stderr, "qv_render_app_icon: cannot write %s\n", qPrintable(out.filePath(folder)));
            return 1;
        }
    }
    const QString scalable = out.filePath(QStringLiteral("scalable/apps/quorvane.svg"));
    QFile::remove(scalable);
    if (!out.mkpath(QStringLiteral("scalable/apps")) || !QFile::copy(svg, scalable)) {
        std::fprintf(stderr, "qv_render_app_icon: cannot write %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
