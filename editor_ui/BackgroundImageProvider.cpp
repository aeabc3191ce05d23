#include "editor_ui/BackgroundImageProvider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QRunnable>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qv {

class BackgroundImageProvider::Response : public QQuickImageResponse {
public:
    QQuickTextureFactory* textureFactory() const override {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    void finish(QImage image, QString error) {
        m_image = std::move(image);
        m_error = std::move(error);
        emit finished();
    }

private:
    QImage m_image;
    QString m_error;
};

BackgroundImageProvider::BackgroundImageProvider()
    : m_cache(64) {
    // Decoding is short but may read slow disks; two at a time keeps the swatches of a page coming in
    // without taking the machine.
    m_pool.setMaxThreadCount(2);
}

BackgroundImageProvider::~BackgroundImageProvider() {
    m_pool.waitForDone();
}

QString BackgroundImageProvider::idForPath(const QString& path) {
    return QString::fromLatin1(
        path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> BackgroundImageProvider::pathForId(const QString& id) {
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(decoded.decoded);
}

QImage BackgroundImageProvider::decode(const QString& path, QSize bounds, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return QImage();
    };
    const QFileInfo info(path);
    if (!info.isFile()) {
        return fail(QStringLiteral("not a file"));
    }
    if (info.size() > kMaximumFileBytes) {
        return fail(QStringLiteral("file too large"));
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return fail(reader.errorString());
    }
    if (static_cast<qint64>(size.width()) * size.height() > kMaximumPixels) {
        return fail(QStringLiteral("picture too large"));
    }
    // Scale to cover the asked box (no larger than the picture, no side above kMaximumSide); formats
    // that decode at a reduced size (JPEG) never hold the full picture.
    if (!bounds.isValid() || bounds.isEmpty()) {
        bounds = QSize(kMaximumSide, kMaximumSide);
    }
    bounds = bounds.boundedTo(QSize(kMaximumSide, kMaximumSide));
    const double scale = std::min(
        1.0, std::max(double(bounds.width()) / size.width(), double(bounds.height()) / size.height()));
    const QSize scaled(std::max(1, int(std::lround(size.width() * scale))),
                       std::max(1, int(std::lround(size.height() * scale))));
    if (scaled != size) {
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return fail(reader.errorString());
    }
    if (std::max(image.width(), image.height()) > kMaximumSide * 2) {
        image = image.scaled(scaled, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<QImage> BackgroundImageProvider::cached(const QString& key) const {
    const QMutexLocker lock(&m_mutex);
    if (const QImage* image = m_cache.object(key)) {
        return *image;
    }
    return std::nullopt;
}

void BackgroundImageProvider::store(const QString& key, const QImage& image) {
    const QMutexLocker lock(&m_mutex);
    m_cache.insert(key, new QImage(image));
}

int BackgroundImageProvider::decodeCount() const {
    const QMutexLocker lock(&m_mutex);
    return m_decodes;
}

QQuickImageResponse* BackgroundImageProvider::requestImageResponse(const QString& id,
                                                                   const QSize& requestedSize) {
    auto* response = new Response;
    const std::optional<QString> path = pathForId(id);
    if (!path) {
        QMetaObject::invokeMethod(
            response, [response] { response->finish({}, QStringLiteral("unknown picture")); },
            Qt::QueuedConnection);
        return response;
    }
    QPointer<Response> target(response);
    m_pool.start([this, target, file = *path, requestedSize] {
        const QFileInfo info(file);
        // A file replaced under the same name is a new picture.
        const QString key = file + u'|' + QString::number(info.lastModified().toMSecsSinceEpoch()) + u'|' +
                            QString::number(info.size()) + u'|' + QString::number(requestedSize.width()) +
                            u'x' + QString::number(requestedSize.height());
        QImage image;
        QString error;
        if (const auto hit = cached(key)) {
            image = *hit;
        } else {
            {
                const QMutexLocker lock(&m_mutex);
                ++m_decodes;
            }
            image = decode(file, requestedSize, &error);
            if (!image.isNull()) {
                store(key, image);
            }
        }
        QMetaObject::invokeMethod(
            qApp,
            [target, image, error] {
                if (target) {
                    target->finish(image, image.isNull() ? error : QString());
                }
            },
            Qt::QueuedConnection);
    });
    return response;
}

} // namespace qv
