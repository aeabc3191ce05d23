#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace qv {

/// Crash reports. A crash (a fatal signal such as SIGSEGV or SIGABRT) always leaves a local report with
/// the stack trace, symbolised by backward-cpp over elfutils' libdw, in the user's state folder; the
/// process then dies of the same signal. Reports hold the program version, the environment name
/// "release", the signal and the trace: no environment, command line, file contents, tokens or headers.
///
/// Nothing leaves the machine unless the build configures an endpoint (QV_CRASH_REPORT_ENDPOINT, empty
/// by default; no key is built in): then the reports of earlier runs are sent to it at the next start
/// and removed once it accepted them.
class CrashReporter {
public:
    /// The folder local reports go to: "Quorvane/crashes" in the user's state folder
    /// ($XDG_STATE_HOME, else ~/.local/state).
    static QString reportFolder();

    /// Installs the handlers for the fatal signals, writing reports into `folder` (created, owner only).
    /// Call once, early, on the main thread. Returns false when the folder cannot be made.
    static bool install(const QString& folder = reportFolder());

    /// The built-in endpoint; none when the build configures none.
    static std::optional<QUrl> configuredEndpoint();

    /// Sends every report in `folder` to `endpoint` (POST, text/plain) and removes those answered with
    /// a 2xx status. The endpoint must be https, or http on a loopback host; otherwise nothing is sent.
    /// Returns at once; `network` must outlive the sending.
    static void sendPendingReports(const QUrl& endpoint, QNetworkAccessManager& network,
                                   const QString& folder = reportFolder());
};

} // namespace qv
