// The plain conversion of a recording that needs nothing drawn over it.
#include "export/PlainConverter.h"

#include "export/SessionAssetComposerError.h"
#include "export/SessionExportGuard.h"
#include "media/MediaError.h"
#include "platform/FileExtension.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

namespace {

// Reports a running session's progress: once at once (on the caller's thread, through the poster), then
// about every 0.1 s from its own thread while the session waits or exports. Stopping waits for that
// thread, so no report of the poll can follow one the caller makes afterwards.
class ProgressPoll {
public:
    ProgressPoll(const MovieExportSession& session, ExportProgress progress, MainThreadPoster post)
        : m_session(session)
        , m_progress(std::move(progress))
        , m_post(std::move(post)) {
        report(m_session.progress());
        m_thread = std::thread([this] { loop(); });
    }
    ~ProgressPoll() { stop(); }

    void stop() {
        {
            std::lock_guard lock(m_lock);
            m_stopped = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void loop() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopped; });
            if (m_stopped) {
                return;
            }
            const auto status = m_session.status();
            if (status != MovieExportSession::Status::waiting &&
                status != MovieExportSession::Status::exporting) {
                return;
            }
            const double fraction = m_session.progress();
            lock.unlock();
            report(fraction);
            lock.lock();
        }
    }

    void report(double fraction) {
        if (!m_progress) {
            return;
        }
        if (m_post) {
            m_post([progress = m_progress, fraction] { progress(fraction); });
        } else {
            m_progress(fraction);
        }
    }

    const MovieExportSession& m_session;
    ExportProgress m_progress;
    MainThreadPoster m_post;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace

MovieExportSession::FileType
PlainConverter::exportSessionFileType(const std::vector<MovieExportSession::FileType>& supported,
                                      const std::filesystem::path& outputURL) {
    auto has = [&](MovieExportSession::FileType type) {
        return std::find(supported.begin(), supported.end(), type) != supported.end();
    };
    if (lowercaseExtension(outputURL) == "mp4") {
        if (has(MovieExportSession::FileType::mpeg4)) {
            return MovieExportSession::FileType::mpeg4;
        }
        throw SessionAssetComposerError::unsupportedOutputType();
    }
    if (has(MovieExportSession::FileType::quickTimeMovie)) {
        return MovieExportSession::FileType::quickTimeMovie;
    }
    if (supported.empty()) {
        throw SessionAssetComposerError::unsupportedOutputType();
    }
    return supported.front();
}

void PlainConverter::exportAsset(const MediaAsset& asset, const std::filesystem::path& outputURL,
                                 const ExportProgress& progress) const {
    SessionExportGuard guard(m_sessionDirectory);
    std::error_code ignored;
    std::filesystem::remove(outputURL, ignored);

    std::unique_ptr<MovieExportSession> session;
    try {
        session = std::make_unique<MovieExportSession>(asset.path());
    } catch (const MediaError&) {
        throw SessionAssetComposerError::exportFailed("Failed to create export session.");
    }
    const auto type = exportSessionFileType(session->supportedFileTypes(), outputURL);

    ProgressPoll poll(*session, progress, m_mainThread);
    session->run(outputURL, type);
    poll.stop();

    switch (session->status()) {
    case MovieExportSession::Status::completed:
        break;
    case MovieExportSession::Status::failed: {
        const auto text = session->errorDescription();
        throw SessionAssetComposerError::exportFailed(text && !text->empty() ? *text : "Export failed.");
    }
    case MovieExportSession::Status::cancelled:
        throw SessionAssetComposerError::exportFailed("Export was cancelled.");
    default:
        throw SessionAssetComposerError::exportFailed("Export did not complete.");
    }
    if (progress) {
        if (m_mainThread) {
            m_mainThread([progress] { progress(1.0); });
        } else {
            progress(1.0);
        }
    }
}

} // namespace qv
