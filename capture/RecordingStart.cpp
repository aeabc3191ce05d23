#include "capture/RecordingStart.h"

#include "capture/DisplayRecorder.h"
#include "model/CaptureError.h"
#include "model/WebcamOverlayLayout.h"
#include "platform/PlatformError.h"
#include "x11/ShareableContent.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace qv {

std::filesystem::path defaultSessionsRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
    }
    return base / "Quorvane" / "Sessions";
}

std::filesystem::path makeRecordingSessionDirectory(const std::filesystem::path& sessionsRoot) {
    std::error_code ec;
    std::filesystem::create_directories(sessionsRoot, ec);
    if (ec || !std::filesystem::is_directory(sessionsRoot)) {
        throw PlatformError("The sessions folder \"" + sessionsRoot.string() + "\" could not be created" +
                            (ec ? ": " + ec.message() + "." : "."));
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const std::string base = std::string("quorvane-") + stamp;
    for (int n = 1; n < 1000; ++n) {
        const auto folder = sessionsRoot / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            throw PlatformError("The session folder could not be created in \"" + sessionsRoot.string() +
                                "\": " + std::strerror(errno) + ".");
        }
    }
    throw PlatformError("The session folder could not be created in \"" + sessionsRoot.string() +
                        "\": too many recordings this second.");
}

DisplayCaptureSetup makeDisplayCaptureSetup(const RecordingTarget& target, QualityPreset quality,
                                            FrameRate frameRate) {
    DisplayCaptureSetup setup;
    const Rect displayFrame = target.display.frame.standardized();
    Rect crop = displayFrame;
    switch (target.mode) {
    case RecordingMode::screen:
        setup.filter = ContentFilter::forDisplay(target.display, target.xDisplayName);
        break;
    case RecordingMode::window: {
        if (!target.windowID) {
            throw PlatformError("No window was chosen.");
        }
        const auto window = ShareableContent::window(*target.windowID, target.xDisplayName);
        if (!window) {
            throw PlatformError("The window to record no longer exists.");
        }
        crop = window->frame;
        setup.filter = ContentFilter::forWindow(*target.windowID, target.display, target.xDisplayName);
        break;
    }
    case RecordingMode::region: {
        if (!target.region) {
            throw PlatformError("No region was chosen.");
        }
        const auto inside = target.region->standardized().intersection(
            Rect(0, 0, displayFrame.width(), displayFrame.height()));
        if (!inside || inside->isEmpty()) {
            throw PlatformError("The region lies outside the display.");
        }
        crop = inside->offsetBy(displayFrame.minX(), displayFrame.minY());
        setup.filter = ContentFilter::forDisplay(target.display, target.xDisplayName);
        setup.configuration.sourceRect = *inside;
        setup.configuration.scalesToFit = true;
        break;
    }
    }
    const Size bounded = boundedSize(quality, Size{crop.width(), crop.height()});
    // H.264 4:2:0 needs even sizes: round down, never below 2.
    auto even = [](double v) { return std::max(2, static_cast<int>(std::floor(v)) & ~1); };
    setup.configuration.width = even(bounded.width);
    setup.configuration.height = even(bounded.height);
    setup.configuration.minimumFrameInterval = MediaTime(1, framesPerSecond(frameRate));
    setup.configuration.showsCursor = false;
    setup.geometry.mode = target.mode;
    setup.geometry.displayFrame = displayFrame;
    setup.geometry.cropRect = crop;
    setup.geometry.outputPixelSize =
        Size{static_cast<double>(setup.configuration.width), static_cast<double>(setup.configuration.height)};
    return setup;
}

std::unique_ptr<RecordingSession> startRecording(const std::filesystem::path& sessionsRoot,
                                                 const RecordingOptions& options) {
    auto session = std::make_unique<RecordingSession>();
    startRecordingInto(*session, sessionsRoot, options);
    return session;
}

void startRecordingInto(RecordingSession& recording, const std::filesystem::path& sessionsRoot,
                        const RecordingOptions& options) {
    RecordingSession* session = &recording;
    session->sessionDirectory = makeRecordingSessionDirectory(sessionsRoot);

    StreamConfiguration config = options.display.configuration;
    if (options.microphoneName) {
        config.captureMicrophone = true;
        config.microphoneCaptureDeviceID = options.microphoneDeviceID;
        config.microphoneCaptureDeviceName = *options.microphoneName;
    }
    auto display = std::make_shared<DisplayRecorder>();
    display->filter = options.display.filter;
    display->streamConfig = config;
    display->quality = options.quality;
    display->frameRate = options.frameRate;
    display->transparentBackground = options.display.geometry.mode == RecordingMode::window;
    display->makeScreenSource = options.makeScreenSource;
    session->displayRecorder = display;
    if (options.buildOtherRecorders) {
        options.buildOtherRecorders(*session);
    }

    try {
        session->prepareRecorders();
    } catch (...) {
        // Prepared recorders hold files and devices; none of them started, so letting them go ends them.
        session->releaseRecorders();
        throw;
    }

    session->storedConfig = config;
    session->storedQuality = options.quality;
    session->storedFrameRate = options.frameRate;
    session->storedSystemAudioEnabled = options.systemAudioEnabled;
    session->storedMicDeviceName = options.microphoneName;
    session->storedWebcamEnabled = options.webcamEnabled;
    session->storedWebcamOverlay =
        options.webcamEnabled ? defaultWebcamFrame(Rect(0, 0, config.width, config.height)) : std::nullopt;
    session->storedCursorEditConfiguration = options.cursorEditConfiguration;
    session->storedCaptureGeometryEvents = {CaptureGeometryEvent{0.0, options.display.geometry}};
    // Written now, so that a recording that never reaches its stop still says what it is.
    session->writeMetadata();

    session->clock->start();
    try {
        session->startRecorders();
    } catch (...) {
        // A recording that never started has no metadata; the recorders' files stay as they are.
        std::error_code ignored;
        std::filesystem::remove(*session->sessionDirectory / "metadata.json", ignored);
        throw;
    }
}

std::string startFailureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& e) {
        if (e.kind() == CaptureError::Kind::invalidURL) {
            return "Quorvane couldn't create the recording output path.";
        }
        return "Quorvane couldn't start the recording. " + e.text();
    } catch (const std::exception& e) {
        return std::string("Quorvane couldn't start recording. ") + e.what();
    } catch (...) {
        return "Quorvane couldn't start recording. Unknown error";
    }
}

} // namespace qv
