#include "capture/InputRecorder.h"

#include "capture/LineJournal.h"
#include "capture/RecordingClock.h"
#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"
#include "platform/PlatformError.h"
#include "x11/X11InputTap.h"

namespace qv {

namespace {

// Event type numbers, as the session files count them.
enum EventTypeNumber : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    keyDown = 10,
    keyUp = 11,
    scrollWheel = 22,
};

const char* buttonEntryType(std::uint32_t type) {
    switch (type) {
    case leftMouseDown:
        return "leftDown";
    case leftMouseUp:
        return "leftUp";
    case rightMouseDown:
        return "rightDown";
    case rightMouseUp:
        return "rightUp";
    default:
        return nullptr;
    }
}

} // namespace

std::optional<InputRecorder::MonitoredEvent> InputRecorder::monitoredEventFrom(const X11InputEvent& input) {
    if (input.inOwnWindow) {
        return std::nullopt; // our own windows' events are theirs, not the recording's
    }
    MonitoredEvent event;
    // Bottom-left origin, y upwards, as the file keeps button positions.
    event.locationInWindow = Point{input.position.x, input.rootSize.height - input.position.y};
    using Kind = X11InputEvent::Kind;
    switch (input.kind) {
    case Kind::motion:
        return std::nullopt;
    case Kind::keyPress:
    case Kind::keyRelease:
        event.type = input.kind == Kind::keyPress ? keyDown : keyUp;
        event.keyCode = input.keycode;
        return event;
    case Kind::buttonPress:
    case Kind::buttonRelease:
        break;
    }
    const bool down = input.kind == Kind::buttonPress;
    switch (input.button) {
    case 1:
        event.type = down ? leftMouseDown : leftMouseUp;
        return event;
    case 3:
        event.type = down ? rightMouseDown : rightMouseUp;
        return event;
    case 4:
    case 5:
    case 6:
    case 7:
        if (!down) {
            return std::nullopt; // one wheel notch is one press-release pair: the press is the line
        }
        event.type = scrollWheel;
        event.scrollingDeltaY = input.button == 4 ? 1.0 : input.button == 5 ? -1.0 : 0.0;
        event.scrollingDeltaX = input.button == 6 ? 1.0 : input.button == 7 ? -1.0 : 0.0;
        return event;
    default:
        // The middle and further buttons: a type the recorder does not record.
        event.type = down ? 25u : 26u;
        return event;
    }
}

InputRecorder::InputRecorder() = default;

InputRecorder::~InputRecorder() {
    if (m_monitor) {
        m_monitor->stop(); // joins the thread that calls record()
    }
}

void InputRecorder::prepare(const std::filesystem::path& sessionDirectory,
                            std::shared_ptr<RecordingClock> clock) {
    m_clock = std::move(clock);
    m_outputURL = sessionDirectory / "input.json";
    {
        std::lock_guard guard(m_lock);
        m_entries.clear();
    }
    const auto journal = sessionDirectory / kInputJournalFileName;
    m_journal.reset();
    try {
        m_journal = std::make_unique<LineJournal>(
            journal, [this, journal](const std::string& reason) { reportWriteFailure(journal, reason); });
    } catch (const PlatformError& error) {
        reportWriteFailure(journal, error.localizedDescription()); // events are still kept in memory
    }
}

void InputRecorder::start() {
    if (m_monitor) {
        return; // one monitor per recording: a second one would record every event twice
    }
    auto monitor = std::make_unique<X11InputTap>();
    X11InputTap::Options options;
    options.pointer = true;
    options.keyboard = true;
    options.identifyOwnWindows = true;
    try {
        // The monitor is stopped (its thread joined) before this recorder goes.
        monitor->start(options, [this](const X11InputEvent& input) {
            if (auto event = monitoredEventFrom(input)) {
                record(*event);
            }
        });
    } catch (const PlatformError&) {
        return; // no monitor: nothing is recorded, nothing is reported
    }
    m_monitor = std::move(monitor);
}

void InputRecorder::record(const MonitoredEvent& event) {
    // None while paused or once the recording has stopped: the input file ends where the media do.
    const std::optional<double> t = m_clock ? m_clock->sampleSeconds() : std::nullopt;
    if (!t) {
        return;
    }
    Json entry = Json::object();
    entry["t"] = json::number(*t);
    if (const char* type = buttonEntryType(event.type)) {
        entry["type"] = type;
        entry["x"] = json::number(event.locationInWindow.x);
        entry["y"] = json::number(event.locationInWindow.y);
    } else if (event.type == keyDown || event.type == keyUp) {
        entry["type"] = event.type == keyDown ? "keyDown" : "keyUp";
        entry["keyCode"] = event.keyCode;
    } else if (event.type == scrollWheel) {
        entry["type"] = "scroll";
        entry["dx"] = json::number(event.scrollingDeltaX);
        entry["dy"] = json::number(event.scrollingDeltaY);
    } else {
        return;
    }
    std::string line;
    if (m_journal) {
        line = json::dump(entry, json::Style::compact);
    }
    {
        std::lock_guard guard(m_lock);
        m_entries.push_back(std::move(entry));
    }
    if (m_journal) {
        m_journal->append(line);
    }
}

void InputRecorder::stop() noexcept {
    if (m_monitor) {
        m_monitor->stop();
        m_monitor.reset();
    }
    if (m_journal) {
        m_journal->close(); // nothing records any more
    }
    if (!m_outputURL) {
        return;
    }
    try {
        JsonFileWriter::write(*m_outputURL, Json(entries()), json::Style::compact);
        if (m_journal) {
            m_journal->remove(); // "input.json" holds every event now
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // The earlier file (if any) stays whole, and so does the journal, which readers fall back on.
        reportWriteFailure(*m_outputURL, error.code().message());
    } catch (const std::exception&) {
    }
    m_journal.reset();
}

std::vector<Json> InputRecorder::entries() const {
    std::lock_guard guard(m_lock);
    return m_entries;
}

bool InputRecorder::isMonitoring() const {
    return m_monitor != nullptr;
}

} // namespace qv
