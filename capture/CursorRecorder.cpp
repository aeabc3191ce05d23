#include "capture/CursorRecorder.h"

#include "capture/CursorAppearanceSampler.h"
#include "capture/LineJournal.h"
#include "capture/RecordingClock.h"
#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"
#include "platform/PlatformError.h"
#include "platform/RepeatingTimer.h"
#include "x11/X11InputTap.h"

#include <pthread.h>

namespace qv {

namespace {
constexpr auto kFallbackInterval = std::chrono::nanoseconds(1'000'000'000 / 120);
}

CursorRecorder::CursorRecorder() = default;

CursorRecorder::~CursorRecorder() {
    // Threads that call back into this object must be gone before its members are.
    if (m_tapStream) {
        m_tapStream->cancel();
    }
    if (m_tapTask.joinable()) {
        m_tapTask.join();
    }
    if (m_tap) {
        m_tap->stop();
    }
    if (m_fallbackTimer) {
        m_fallbackTimer->cancel();
    }
    if (m_sampler) {
        m_sampler->stop();
    }
}

void CursorRecorder::setCurrentGeometry(std::optional<CaptureGeometry> geometry) {
    std::lock_guard guard(m_lock);
    m_currentGeometry = std::move(geometry);
}

void CursorRecorder::prepare(const std::filesystem::path& sessionDirectory,
                             std::shared_ptr<RecordingClock> clock) {
    m_clock = std::move(clock);
    m_sessionDirectory = sessionDirectory;
    m_outputURL = sessionDirectory / "cursor.json";
    {
        std::lock_guard guard(m_lock);
        m_entries.clear();
    }
    const auto journal = sessionDirectory / kCursorJournalFileName;
    m_journal.reset();
    try {
        m_journal = std::make_unique<LineJournal>(
            journal, [this, journal](const std::string& reason) { reportWriteFailure(journal, reason); });
    } catch (const PlatformError& error) {
        reportWriteFailure(journal, error.localizedDescription()); // samples are still kept in memory
    }
}

void CursorRecorder::start() {
    if (!m_sessionDirectory || m_tap || m_fallbackTimer) {
        return; // never prepared, or already sampling
    }
    auto sampler = std::make_shared<CursorAppearanceSampler>();
    try {
        sampler->start(*m_sessionDirectory);
        std::lock_guard guard(m_lock);
        m_sampler = std::move(sampler);
    } catch (const std::exception&) {
        // Samples are taken without an appearance identifier.
    }

    auto tap = std::make_unique<CursorEventTap>();
    try {
        tap->start(CursorEventTap::cursorEventMask());
    } catch (const CursorEventTap::TapError&) {
        startFallbackTimer();
        return;
    }
    m_tap = std::move(tap);
    startEventTask(*m_tap);
}

void CursorRecorder::startEventTask(CursorEventTap& tap) {
    m_tapStream = tap.events();
    m_tapTask = std::thread([this, stream = m_tapStream] {
        pthread_setname_np(pthread_self(), "qv-cursor-rec");
        // Ends when the tap finishes the stream or stop() cancels it; stop() joins before `this` goes.
        while (auto event = stream->next()) {
            recordSample(*event);
        }
    });
}

void CursorRecorder::startFallbackTimer() {
    try {
        m_locator = std::make_unique<X11PointerLocator>();
    } catch (const PlatformError&) {
        return; // no display to ask: nothing can be sampled
    }
    m_fallbackTimer = std::make_unique<RepeatingTimer>("qv-cursor-poll", kFallbackInterval,
                                                       [this] { recordTimerSample(); });
}

void CursorRecorder::stop() noexcept {
    if (m_tapStream) {
        m_tapStream->cancel();
    }
    if (m_tapTask.joinable()) {
        m_tapTask.join();
    }
    m_tapStream.reset();
    if (m_tap) {
        m_tap->stop();
        m_tap.reset();
    }
    std::shared_ptr<CursorAppearanceSampler> sampler;
    {
        std::lock_guard guard(m_lock);
        sampler = std::move(m_sampler);
    }
    if (sampler) {
        sampler->stop();
    }
    if (m_fallbackTimer) {
        m_fallbackTimer->cancel();
        m_fallbackTimer.reset();
    }
    m_locator.reset();
    if (m_journal) {
        m_journal->close(); // nothing samples any more
    }

    if (!m_outputURL) {
        return;
    }
    std::vector<RecordedCursorSample> samples = entries();
    try {
        JsonFileWriter::write(*m_outputURL, toJson(samples), json::Style::pretty);
        if (m_journal) {
            m_journal->remove(); // "cursor.json" holds every sample now
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // The earlier file (if any) stays whole, and so does the journal, which readers fall back on.
        reportWriteFailure(*m_outputURL, error.code().message());
    } catch (const std::exception&) {
        // A sample that cannot be encoded: nothing is written (the journal stays).
    }
    m_journal.reset();
}

RecordedCursorSample CursorRecorder::sampleAt(Point p, const Rect& cropRect, double t) {
    const Rect crop = cropRect.standardized();
    RecordedCursorSample sample;
    if (crop.width() > 0 && crop.height() > 0) {
        sample.x = (p.x - crop.minX()) / crop.width();
        sample.y = (p.y - crop.minY()) / crop.height();
    } else {
        sample.x = 0.5;
        sample.y = 0.5;
    }
    sample.isInsideTarget = sample.x >= 0 && sample.x <= 1 && sample.y >= 0 && sample.y <= 1;
    sample.t = t;
    return sample;
}

void CursorRecorder::takeSample(Point position) {
    // None while paused or once the recording has stopped: the pointer file ends where the media do.
    const std::optional<double> t = m_clock ? m_clock->sampleSeconds() : std::nullopt;
    if (!t) {
        return;
    }
    std::optional<CaptureGeometry> geometry;
    std::shared_ptr<CursorAppearanceSampler> sampler;
    {
        std::lock_guard guard(m_lock);
        geometry = m_currentGeometry;
        sampler = m_sampler;
    }
    std::optional<std::string> cursorId;
    if (sampler) {
        cursorId = sampler->currentCursorId();
    }
    if (!geometry) {
        return;
    }
    RecordedCursorSample sample = sampleAt(position, geometry->cropRect, *t);
    if (cursorId && *cursorId != "unknown") {
        sample.cursorId = std::move(cursorId);
    }
    const std::string line = m_journal ? json::dump(sample.toJson(), json::Style::compact) : std::string();
    {
        std::lock_guard guard(m_lock);
        m_entries.push_back(std::move(sample));
    }
    if (m_journal) {
        m_journal->append(line);
    }
}

void CursorRecorder::recordSample(const CursorEventTap::Event& event) {
    takeSample(event.location);
}

void CursorRecorder::recordTimerSample() {
    if (!m_locator) {
        return;
    }
    if (auto position = m_locator->location()) {
        takeSample(*position);
    }
}

std::vector<RecordedCursorSample> CursorRecorder::entries() const {
    std::lock_guard guard(m_lock);
    return m_entries;
}

bool CursorRecorder::isFollowingEventTap() const {
    return m_tap != nullptr;
}

} // namespace qv
