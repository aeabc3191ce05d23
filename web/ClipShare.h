#pragma once

#include "model/ThumbnailResult.h"
#include "web/CancellationToken.h"
#include "web/ClipShareResult.h"
#include "web/UploadSession.h"

#include <QByteArray>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qv {

/// Puts a rendered clip on the web application: announces it (POST "/api/clips/upload" with the bearer
/// token), streams the file to the returned upload address (PUT, no Authorization header, up to 3
/// attempts on transport failures), and completes it (POST "/api/clips/<id>/complete" with the duration
/// and the thumbnail). Runs on the calling thread's event loop, which must be the session's thread.
///
/// `sessionDirectory` is used only for its name (the default title). Fails with ClipShareError,
/// NetworkError (transport failures, unchanged), std::filesystem::filesystem_error (the file's size
/// cannot be read, or the file cannot be opened), ClipMediaError (the duration cannot be loaded), or
/// CancellationError (cancelled during a wait between attempts). Nothing is undone on the web
/// application after a failure. A `webAppURL` that is not https (or http on a loopback host) fails with
/// `invalidConfiguration` before anything is sent.
QCoro::Task<ClipShareResult> shareClip(QString filePath, ThumbnailResult thumbnail, QString sessionDirectory,
                                       QString title, QString token, QUrl webAppURL,
                                       std::shared_ptr<UploadSession> session,
                                       QPointer<CancellationToken> cancel = {});

/// The title sent for a clip: the given title trimmed, or "Recording: recording at " followed by the
/// recording's date (from a session folder named "quorvane-yyyy-MM-dd-HHmmss") or the folder's name; cut
/// to its first 200 characters (grapheme clusters, never bytes).
QString uploadTitle(const QString& sessionDirectory, const QString& title, const QLocale& locale = QLocale());

/// The start time in a session folder name "quorvane-yyyy-MM-dd-HHmmss" (local time), written as
/// weekday, month, day, hour, minutes and day period in the order and form of `locale`
/// ("Saturday, Mar 1, 10:15 AM" in en_US). None for any other name.
std::optional<QString> recordingDateText(const QString& fileName, const QLocale& locale = QLocale());

/// "video/mp4" for .mp4, "video/quicktime" for .mov (any case), else "application/octet-stream".
QString uploadMimeType(const QString& filePath);

/// The trimmed "error" text of a JSON error body when it is a non-empty string, else `defaultMessage`.
QString uploadFailureMessage(const QByteArray& data, const QString& defaultMessage);

/// The first `count` grapheme clusters of `text` (all of it when it has no more).
QString leadingGraphemes(const QString& text, int count);

} // namespace qv
