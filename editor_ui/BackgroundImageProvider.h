#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace qv {

// Pictures of background image files for the inspector's swatches (the user's image backgrounds and the
// painting presets), decoded off the GUI thread at a bounded size and kept in a small cache.
//
// QML asks for "image://<kProviderId>/<id>" where the id is the file path in URL-safe base64 (so any
// character of a path, '#' and '?' included, survives the URL). A file that cannot be read as a
// picture, whose header is not readable, or whose picture or file is too large to decode safely gives
// an error (QML's Image then reports Image.Error and the swatch shows its fallback). Thread-safe.
class BackgroundImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kProviderId = "qvbackground";
    // Longest side of a decoded picture: swatches are at most a few dozen points.
    static constexpr int kMaximumSide = 256;
    // Pictures above this many pixels or files above this many bytes are not decoded.
    static constexpr qint64 kMaximumPixels = 400LL * 1000 * 1000;
    static constexpr qint64 kMaximumFileBytes = 512LL * 1024 * 1024;

    BackgroundImageProvider();
    ~BackgroundImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The image id of a file path, and back (none for an id that is not one of ours).
    static QString idForPath(const QString& path);
    static std::optional<QString> pathForId(const QString& id);

    // Decodes `path` scaled so that it covers `bounds` (each side at most kMaximumSide), keeping its
    // proportions; a null image with `error` set when it cannot. Any thread.
    static QImage decode(const QString& path, QSize bounds, QString* error);

    // How many decodes ran (cache misses), for tests.
    int decodeCount() const;

private:
    class Response;
    std::optional<QImage> cached(const QString& key) const;
    void store(const QString& key, const QImage& image);

    mutable QMutex m_mutex;
    QCache<QString, QImage> m_cache;
    int m_decodes = 0;
    QThreadPool m_pool;
};

} // namespace qv
