#pragma once

#include "capture/CursorEventTap.h"
#include "capture/Recorder.h"
#include "model/CaptureGeometry.h"
#include "model/RecordedCursorSample.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv {

class CursorAppearanceSampler;
class LineJournal;
class RecordingClock;
class RepeatingTimer;
class X11PointerLocator;

// Records where the pointer is during a recording and writes "cursor.json" into the session folder when
// the recording stops: one sample per pointer event (move, drag, press or release of any button, wheel
// turn) while the cursor event tap runs, or every 1/120 s from a polling timer when the tap cannot start
// (no consent to record input, or no XInput 2). Each sample holds the clock's elapsed seconds, the
// position normalised to the capture geometry's crop rectangle, whether it lay inside, and the identifier
// of the cursor appearance showing (from the appearance sampler, which writes "cursors.json" and the
// "cursors" folder). Nothing is sampled while the clock is paused.
//
// While sampling, each sample also goes as one line into the journal "cursor.jsonl", written out every
// half second, so a killed recording keeps its samples; stop writes "cursor.json" and then deletes the
// journal (it stays when "cursor.json" cannot be written). A journal or file that cannot be written is
// reported through the write-failure handler; the samples stay in memory.
//
// The recorder never reports a failure. Threads: prepare, start and stop from the recording session;
// tap samples are taken on the recorder's event thread, timer samples on the timer's thread (one of the
// two per recording); `setCurrentGeometry` from any thread before prepare.
class CursorRecorder : public Recorder {
public:
    CursorRecorder();
    ~CursorRecorder() override; // stops sampling without writing
    CursorRecorder(const CursorRecorder&) = delete;
    CursorRecorder& operator=(const CursorRecorder&) = delete;

    // Positions are in global display coordinates (X root-window pixels); without a geometry no sample
    // is taken.
    void setCurrentGeometry(std::optional<CaptureGeometry> geometry);

    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    void start() override;
    void stop() noexcept override;

    // One sample at a tap event's location.
    void recordSample(const CursorEventTap::Event& event);
    // One sample at the pointer's current location.
    void recordTimerSample();

    // The samples so far (a copy).
    std::vector<RecordedCursorSample> entries() const;
    // Whether the samples follow the event tap (false: the polling timer, or not started).
    bool isFollowingEventTap() const;

    // The sample for pointer position `p` at time `t` (normalisation and inside test, without identifier).
    static RecordedCursorSample sampleAt(Point p, const Rect& cropRect, double t);

private:
    void takeSample(Point position);
    void startFallbackTimer();
    void startEventTask(CursorEventTap& tap);

    std::optional<std::filesystem::path> m_outputURL;
    std::shared_ptr<RecordingClock> m_clock;
    mutable std::mutex m_lock; // guards m_entries, m_currentGeometry and m_sampler
    std::vector<RecordedCursorSample> m_entries;
    std::optional<CaptureGeometry> m_currentGeometry;
    std::unique_ptr<CursorEventTap> m_tap;
    std::shared_ptr<EventStream<CursorEventTap::Event>> m_tapStream;
    std::thread m_tapTask;
    std::shared_ptr<CursorAppearanceSampler> m_sampler;
    std::unique_ptr<X11PointerLocator> m_locator;
    std::unique_ptr<RepeatingTimer> m_fallbackTimer;
    std::optional<std::filesystem::path> m_sessionDirectory;
    std::unique_ptr<LineJournal> m_journal; // set in prepare, closed in stop; sampling threads append
};

} // namespace qv
