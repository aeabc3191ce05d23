#pragma once

#include "app/PreferenceStore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qv {

/// A release version "MAJOR.MINOR.PATCH": three decimal numbers, no sign, no leading zeros, nothing else.
struct ReleaseVersion {
    std::array<quint32, 3> parts{};

    /// The version `text` spells, or none when it is not exactly of that form.
    static std::optional<ReleaseVersion> parse(const QString& text);
    QString toString() const;
    friend auto operator<=>(const ReleaseVersion&, const ReleaseVersion&) = default;
};

/// What the feed announces: its newest version and the page that tells about it.
struct UpdateFeedEntry {
    ReleaseVersion version;
    QUrl page;

    /// Reads a feed document: a JSON object with "version" (a release version) and "page" (an absolute
    /// https address). Anything else — other JSON, other types, a version or address of another form —
    /// gives none.
    static std::optional<UpdateFeedEntry> parse(const QByteArray& document);
};

/// The outcome of one check.
struct UpdateCheckResult {
    enum class Kind {
        updateAvailable, // the feed announces a newer version than this one
        upToDate,        // the feed's version is this one or older
        failed,          // no answer, an error answer, or a feed that does not read
    };
    Kind kind = Kind::failed;
    std::optional<UpdateFeedEntry> entry; // the feed's entry, when it read
    QString failure;                      // why the check failed, for the log
};

/// Checks the update feed: the beta feed while the stored flag "QVBetaChannel" is true, else the
/// production feed. It only tells what the feed announces; it never downloads or runs anything.
/// Feeds are fetched over https (plain http only from this machine's loopback address, which the
/// tests serve). GUI thread only.
class UpdateController : public QObject {
    Q_OBJECT
public:
    /// The folder of the production and of the beta feed under the feed host.
    static const QString kProductionFolder;
    static const QString kBetaFolder;
    /// The feed file's name in either folder.
    static const QString kFeedFileName;
    /// Where the feed folders are: the trimmed value of QUORVANE_UPDATE_FEED_URL when it is set and not
    /// blank, else the address built in (the CMake cache option QV_UPDATE_FEED_URL).
    static QUrl defaultFeedHost();

    /// `store` must outlive the controller.
    UpdateController(PreferenceStore& store, QString currentVersion, QUrl feedHost = defaultFeedHost(),
                     QObject* parent = nullptr);
    ~UpdateController() override;

    /// The feed the next check reads: chosen afresh from "QVBetaChannel" at every call.
    QUrl feedURL() const;

    /// Starts a check; a check still running is dropped in favour of this one (so a check after the
    /// channel changed reads the new channel's feed). `userInitiated` is handed back with the result.
    void checkForUpdates(bool userInitiated);
    /// Flips "QVBetaChannel" in the store and checks the new channel's feed at once, as a user's check.
    void toggleBetaChannel();
    bool betaChannel() const;

    /// Compares the feed's entry with the running version.
    static UpdateCheckResult evaluate(const UpdateFeedEntry& entry, const ReleaseVersion& current);

    /// The most a feed may hold: a larger answer ends the check as it arrives, unread.
    static constexpr qint64 kMaximumFeedSize = 64 * 1024;
    /// How long one check may take from start to end, however its answer trickles in (default 30 s).
    void setCheckTimeLimit(std::chrono::milliseconds limit) { m_checkTimeLimit = limit; }

signals:
    void checkFinished(const qv::UpdateCheckResult& result, bool userInitiated);

private:
    void finish(QNetworkReply* reply, bool userInitiated);

    PreferenceStore& m_store;
    QString m_currentVersion;
    QUrl m_feedHost;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_deadline;
    std::chrono::milliseconds m_checkTimeLimit{std::chrono::seconds(30)};
    QByteArray m_body;        // the running check's answer, taken as it arrives
    bool m_tooLarge = false;  // it was larger than kMaximumFeedSize
    bool m_outOfTime = false; // the check ran out of time
};

} // namespace qv
