#pragma once

#include "web/UploadRetry.h"

#include <chrono>
#include <memory>

namespace qv {

/// The network settings of one editor's shares: a per-request idle time-out (no bytes moving for 60 s) and a
/// per-resource time-out (a whole transfer may take up to 14,400 s), and the wait used between upload
/// attempts. Lives on the thread that created it and is used only there; it must outlive every share that
/// uses it (shareClip keeps a shared reference).
class UploadSession {
public:
    struct Configuration {
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds resourceTimeout{std::chrono::seconds(14400)};
        UploadSleeper sleep = sleepUnlessCancelled;
    };

    UploadSession();
    explicit UploadSession(Configuration configuration);
    ~UploadSession();

    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    const Configuration& configuration() const noexcept { return m_configuration; }

private:
    Configuration m_configuration;
};

} // namespace qv
