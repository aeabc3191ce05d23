// J5: in the editor the user splits at 1 s with the toolbar, deletes the first part, undoes and redoes,
// picks 1:1 and a gradient background, adds an image background through the file dialog and presses
// Ctrl+S; the paused preview showed each change as it was made, and the MP4 in Downloads is square and
// as long as the kept part.

#include "Journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

class EditJourney : public Journey {
protected:
    // The parts of the editor window, found from its controls: the preview (left of the inspector, above
    // the timeline) and the segment strip (below the timeline's toolbar).
    void findParts() {
        const auto window = find(QStringLiteral("Preview"), QStringLiteral("frame"));
        const auto play = find(QStringLiteral("Play"), {}, QStringLiteral("Preview"));
        const auto revert = find(QStringLiteral("Revert all edits"), {}, QStringLiteral("Preview"));
        const auto inspector = find(QStringLiteral("Background"), {}, QStringLiteral("Preview"));
        ASSERT_TRUE(window && play && revert && inspector) << "the editor's controls are not on screen";
        m_preview = QRect(QPoint(window->extents.left() + 8, window->extents.top() + 52),
                          QPoint(inspector->extents.left() - 16, play->extents.top() - 40));
        m_strip = QRect(QPoint(play->extents.left(), play->extents.bottom() + 12),
                        QPoint(revert->extents.right(), play->extents.bottom() + 12 + 96));
        m_track = QRect(m_strip.left(), m_strip.top() + 10, m_strip.width(), 34);
    }

    // Takes a picture after `step` once the editor is at rest, and checks that `part` changed.
    void expectChange(const QString& step, const QRect& part, QImage& before) {
        comesToRest(part);
        const QImage now = snapshot(step).copy(part);
        EXPECT_NE(now, before) << step.toStdString() << " did not show";
        before = now;
    }

    QRect m_preview, m_strip, m_track;
};

TEST_F(EditJourney, J5EditsTheClipAndSavesItToDownloads) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    // The picture the user will pick as a background, in their home folder.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(230, 40, 200));
    QPainter(&picture).fillRect(0, 240, 640, 240, QColor(20, 200, 220));
    ASSERT_TRUE(picture.save(home() + QStringLiteral("/backdrop.png")));
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    // A 3 s recording of the screen opens in the editor.
    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    // The recording runs once its first frames are written (the folder comes first); the user lets it
    // record for 3 s from then.
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo(*session + QStringLiteral("/display.mov")).size() > 0; }, 60s));
    QThread::sleep(3);
    press(QStringLiteral("super+shift+r"));
    const auto editor = waitForWindow(QStringLiteral("Preview"));
    ASSERT_TRUE(editor.has_value()) << "the editor did not open";
    ASSERT_TRUE(waitForElement(QStringLiteral("Play"), {}, QStringLiteral("Preview")))
        << "the editor shows no timeline";
    activate(*editor);
    ASSERT_NO_FATAL_FAILURE(findParts());
    const auto duration = mediaDuration(*session + QStringLiteral("/display.mov"));
    ASSERT_TRUE(duration.has_value());

    comesToRest(m_preview);
    const QImage opened = snapshot(QStringLiteral("editor"));
    QImage strip = opened.copy(m_strip);
    QImage preview = opened.copy(m_preview);

    // The playhead to 1 s (a click on the track scrubs there), then "Split".
    const auto trackX = [&](double seconds) {
        return m_track.left() + int(std::lround(seconds / *duration * m_track.width()));
    };
    click(QPoint(trackX(1.0), m_track.center().y()));
    ASSERT_TRUE(clickElement(QStringLiteral("Split"), {}, QStringLiteral("Preview"))) << "no Split button";
    expectChange(QStringLiteral("split"), m_strip, strip);
    // The first part chosen on the track, then "Delete".
    click(QPoint(trackX(0.5), m_track.center().y()));
    ASSERT_TRUE(clickElement(QStringLiteral("Delete"), {}, QStringLiteral("Preview"))) << "no Delete button";
    expectChange(QStringLiteral("deleted"), m_strip, strip);
    ASSERT_TRUE(clickElement(QStringLiteral("Undo last edit [Ctrl+Z]"), {}, QStringLiteral("Preview")));
    expectChange(QStringLiteral("undone"), m_strip, strip);
    ASSERT_TRUE(clickElement(QStringLiteral("Redo [Shift+Ctrl+Z]"), {}, QStringLiteral("Preview")));
    expectChange(QStringLiteral("redone"), m_strip, strip);
    preview = snapshot(QStringLiteral("before-look")).copy(m_preview);

    // The look: 1:1, a gradient, then an image of the user's through the file dialog.
    ASSERT_TRUE(clickElement(QStringLiteral("Layout"), {}, QStringLiteral("Preview")));
    ASSERT_TRUE(clickElement(QStringLiteral("1:1"), {}, QStringLiteral("Preview"))) << "no 1:1";
    // A cut clip's preview plays the composed picture, which keeps the recording's own shape: the
    // canvas applies to the saved clip (square, checked below), so the preview shows no change here.
    comesToRest(m_preview);
    preview = snapshot(QStringLiteral("square")).copy(m_preview);
    ASSERT_TRUE(clickElement(QStringLiteral("Background"), {}, QStringLiteral("Preview")));
    ASSERT_TRUE(clickElement(QStringLiteral("Ember"), {}, QStringLiteral("Preview")))
        << "no gradient Ember; on screen: " << describeShown();
    expectChange(QStringLiteral("gradient"), m_preview, preview);
    ASSERT_TRUE(clickElement(QStringLiteral("Add background"), {}, QStringLiteral("Preview")));
    ASSERT_TRUE(clickElement(QStringLiteral("Image…"))) << "no Image… in the add menu";
    ASSERT_TRUE(clickElement(QStringLiteral("backdrop.png"))) << "the file dialog does not list the picture";
    snapshot(QStringLiteral("file-dialog"));
    ASSERT_TRUE(clickElement(QStringLiteral("Open"))) << "the file dialog has no Open button";
    expectChange(QStringLiteral("image"), m_preview, preview);
    EXPECT_TRUE(find(QStringLiteral("Play"), {}, QStringLiteral("Preview")))
        << "the preview did not stay paused";

    // Ctrl+S: the clip goes to Downloads.
    activate(*editor);
    press(QStringLiteral("ctrl+s"));
    const QDir downloads(home() + QStringLiteral("/Downloads"));
    QString mp4;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList files = downloads.entryList({QStringLiteral("*.mp4")}, QDir::Files);
            if (files.isEmpty()) {
                return false;
            }
            mp4 = downloads.filePath(files.front());
            // Written to the end: ffprobe reads its duration.
            return mediaDuration(mp4).has_value();
        },
        300s))
        << "no MP4 in Downloads";
    snapshot(QStringLiteral("saved"));

    const auto size = videoSize(mp4);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width(), size->height()) << "the saved clip is not square";
    // As long as what the edit keeps (stored with the session).
    QFile metadata(*session + QStringLiteral("/metadata.json"));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    double kept = 0;
    const QJsonArray ranges =
        QJsonDocument::fromJson(
            metadata.readAll())[QStringLiteral("timelineEdit")][QStringLiteral("keptRanges")]
            .toArray();
    for (const auto& range : ranges) {
        kept += range[QStringLiteral("durationSeconds")].toDouble() /
                range[QStringLiteral("playbackRate")].toDouble(1);
    }
    EXPECT_EQ(ranges.size(), 1) << "the edit does not keep one part";
    EXPECT_NEAR(kept, *duration - 1.0, 0.1) << "the kept part does not start near 1 s";
    EXPECT_NEAR(*mediaDuration(mp4), kept, 0.1) << "the MP4 is not as long as the kept part";
}

} // namespace
} // namespace qv::test
