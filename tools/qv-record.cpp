// qv-record: records the screen into a new session folder from the command line, with the same start
// and stop sequence as the application, and prints the session folder.
//
//   qv-record --root DIR --seconds S [--mode screen|window|region] [--display NAME] [--window XID]
//             [--region X,Y,W,H] [--quality Auto|720p|1080p|2K|4K] [--fps 30|60]
//             [--pause-at T --resume-at T …] [--cursor] [--input] [--mic [SOURCE]] [--system-audio]
//             [--camera DEVICE|synthetic[:LAVFI]] [--segmentation-model MODEL.onnx] [--synthetic]
//
// --display names a RandR monitor (default: the primary one); --region is in root-window pixels;
// --pause-at/--resume-at are seconds after the start (wall time, like --seconds). SIGINT or SIGTERM stops
// the recording early and still finishes it. --cursor records the pointer ("cursor.json", "cursors.json"
// and the "cursors" folder); --input says the user consented to having mouse and keyboard events recorded:
// it adds "input.json" and lets the cursor samples follow the input events instead of polling. --mic
// records the sound server's source SOURCE (default: the default source) into "mic.m4a" through the
// display stream; --system-audio records what the default output plays into "system-audio.m4a". --camera
// records "webcam.mp4" from a V4L2 device ("/dev/video0") or the synthetic camera ("synthetic", or
// "synthetic:" and an FFmpeg lavfi source such as "testsrc2=size=1280x720:rate=30"), which runs from before
// the start until after the stop, as the application's camera preview does; its background is blurred behind
// the person found by the built-in face-driven matte, or by the ONNX model of --segmentation-model. Errors
// print the application's message and exit 1. A file that cannot be written during the recording (a full
// disk, an I/O error, a removed file) stops it early: what was written is kept and finished where it still
// can be, the session folder is printed as usual, and the message naming the file and the reason goes to
// stderr with exit status 1. --synthetic records without a desktop or a sound server: the screen is
// FFmpeg's moving test pattern on a 1920x1080 display of its own (screen or region mode), --mic a 440 Hz
// sine and --system-audio silence; --window, --display, --cursor and --input need a desktop and are
// refused with it.

#include "capture/CursorRecorder.h"
#include "capture/DisplayRecorder.h"
#include "capture/InputRecorder.h"
#include "capture/MicrophoneRecorder.h"
#include "capture/RecordingStart.h"
#include "capture/SyntheticCapture.h"
#include "capture/SystemAudioRecorder.h"
#include "capture/WebcamRecorder.h"
#include "model/CaptureError.h"
#include "platform/AccessibilityConsent.h"
#include "platform/PlatformError.h"
#include "pulse/AudioSources.h"
#include "v4l2/CameraSession.h"
#include "vision/PersonSegmenter.h"
#include "x11/ShareableContent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

using namespace qv;

namespace {

std::atomic<bool> g_interrupted{false};

void onSignal(int) {
    g_interrupted = true;
}

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "qv-record: " << problem << "\n"
              << "usage: qv-record --root DIR --seconds S [--mode screen|window|region] [--display NAME]\n"
              << "                 [--window XID] [--region X,Y,W,H] [--quality Auto|720p|1080p|2K|4K]\n"
              << "                 [--fps 30|60] [--pause-at T --resume-at T …] [--cursor] [--input]\n"
              << "                 [--mic [SOURCE]] [--system-audio]\n"
              << "                 [--camera DEVICE|synthetic[:LAVFI]] [--segmentation-model MODEL.onnx]\n"
              << "                 [--synthetic]\n";
    std::exit(2);
}

double parseSeconds(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size() || !(value >= 0) || value > 1e6) {
            throw std::invalid_argument(text);
        }
        return value;
    } catch (const std::exception&) {
        usage(std::string("bad ") + what + ": " + text);
    }
}

Rect parseRegion(const std::string& text) {
    std::vector<double> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        parts.push_back(parseSeconds(item, "region"));
    }
    if (parts.size() != 4 || parts[2] <= 0 || parts[3] <= 0) {
        usage("bad region (X,Y,W,H): " + text);
    }
    return Rect(parts[0], parts[1], parts[2], parts[3]);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root;
    double seconds = -1;
    std::string mode = "screen", displayName, quality = "Auto";
    std::optional<uint32_t> window;
    std::optional<Rect> region;
    int fps = 30;
    std::vector<std::pair<double, bool>> pauseEvents; // (time, true = pause)
    bool recordCursor = false;
    bool recordInput = false;
    std::optional<std::string> microphone; // a source name; empty for the default source
    bool systemAudio = false;
    std::string cameraDevice;
    std::filesystem::path segmentationModel;
    bool synthetic = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--root") {
            root = value();
        } else if (arg == "--seconds") {
            seconds = parseSeconds(value(), "seconds");
        } else if (arg == "--mode") {
            mode = value();
        } else if (arg == "--display") {
            displayName = value();
        } else if (arg == "--window") {
            const std::string text = value();
            char* end = nullptr;
            const unsigned long id = std::strtoul(text.c_str(), &end, 0);
            if (!end || *end || id == 0 || id > 0xffffffffUL) {
                usage("bad window id: " + text);
            }
            window = static_cast<uint32_t>(id);
        } else if (arg == "--region") {
            region = parseRegion(value());
        } else if (arg == "--quality") {
            quality = value();
        } else if (arg == "--fps") {
            const std::string text = value();
            if (text != "30" && text != "60") {
                usage("--fps takes 30 or 60");
            }
            fps = std::stoi(text);
        } else if (arg == "--pause-at") {
            pauseEvents.emplace_back(parseSeconds(value(), "pause time"), true);
        } else if (arg == "--resume-at") {
            pauseEvents.emplace_back(parseSeconds(value(), "resume time"), false);
        } else if (arg == "--cursor") {
            recordCursor = true;
        } else if (arg == "--input") {
            recordInput = true;
        } else if (arg == "--mic") {
            const bool named = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
            microphone = named ? std::string(argv[++i]) : std::string();
        } else if (arg == "--system-audio") {
            systemAudio = true;
        } else if (arg == "--camera") {
            cameraDevice = value();
            if (cameraDevice.empty()) {
                usage("--camera needs a device path or \"synthetic\"");
            }
        } else if (arg == "--segmentation-model") {
            segmentationModel = value();
        } else if (arg == "--synthetic") {
            synthetic = true;
        } else {
            usage("unknown argument " + arg);
        }
    }
    if (root.empty() || seconds < 0) {
        usage("--root and --seconds are required");
    }
    if (!segmentationModel.empty() && cameraDevice.empty()) {
        usage("--segmentation-model needs --camera");
    }
    const auto recordingMode = fromRawValue<RecordingMode>(mode == "screen"   ? "Screen"
                                                           : mode == "window" ? "Window"
                                                           : mode == "region" ? "Region"
                                                                              : mode);
    if (!recordingMode) {
        usage("--mode takes screen, window or region");
    }
    const auto qualityPreset = fromRawValue<QualityPreset>(quality);
    if (!qualityPreset) {
        usage("--quality takes Auto, 720p, 1080p, 2K or 4K");
    }
    if (*recordingMode == RecordingMode::window && !window) {
        usage("--mode window needs --window XID");
    }
    if (*recordingMode == RecordingMode::region && !region) {
        usage("--mode region needs --region X,Y,W,H");
    }
    if (region && *recordingMode != RecordingMode::region) {
        usage("--region needs --mode region"); // else the whole screen would be recorded instead
    }
    if (window && *recordingMode != RecordingMode::window) {
        usage("--window needs --mode window"); // as with --region: never record something else silently
    }
    if (synthetic &&
        (*recordingMode == RecordingMode::window || !displayName.empty() || recordCursor || recordInput)) {
        usage("--synthetic records the screen or a region only, without --display, --cursor or --input");
    }
    std::stable_sort(pauseEvents.begin(), pauseEvents.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // The camera runs before, during and after the recording, lent to the webcam recorder; declared
    // before the session so that it outlives it.
    std::shared_ptr<CameraSession> camera;
    std::unique_ptr<RecordingSession> session;
    try {
        if (!cameraDevice.empty()) {
            if (!segmentationModel.empty()) {
                makePersonSegmenter(
                    {segmentationModel}); // a model that cannot be used fails now, not silently
            }
            camera = CameraSession::open(cameraDevice);
            camera->startRunning();
            // As the application's pre-roll does: the recording starts once the camera delivers (a camera
            // still coming up would begin its file late), but a camera that never does holds nothing up.
            const auto cameraLimit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!camera->latestFrame() && !camera->lastError() &&
                   std::chrono::steady_clock::now() < cameraLimit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        }
        // Resolve the target the way the recorder window does: the display by name (else the primary one,
        // or the one holding the window or the region).
        const auto content =
            synthetic ? ShareableContent{{syntheticDisplay()}, {}} : ShareableContent::current();
        RecordingTarget target;
        target.mode = *recordingMode;
        const ShareableDisplay* display = nullptr;
        for (const auto& d : content.displays) {
            if ((!displayName.empty() && d.name == displayName) || (displayName.empty() && d.isPrimary)) {
                display = &d;
            }
        }
        if (!displayName.empty() && !display) {
            throw PlatformError("There is no display named \"" + displayName + "\".");
        }
        if (*recordingMode == RecordingMode::window) {
            const auto info = ShareableContent::window(*window);
            if (!info) {
                throw PlatformError("The window to record no longer exists.");
            }
            display = display ? display : content.displayContaining(info->frame);
            target.windowID = window;
        } else if (*recordingMode == RecordingMode::region) {
            display = display ? display : content.displayContaining(*region);
            target.region = region->offsetBy(-display->frame.minX(), -display->frame.minY());
        }
        if (!display) {
            display = &content.displays.front();
        }
        target.display = *display;

        RecordingOptions options;
        options.quality = *qualityPreset;
        options.frameRate = fps == 60 ? FrameRate::fps60 : FrameRate::fps30;
        options.display = makeDisplayCaptureSetup(target, options.quality, options.frameRate);
        if (microphone && synthetic) {
            options.microphoneName = "Synthetic microphone";
            options.microphoneDeviceID = "synthetic";
        } else if (microphone) {
            // The recorder window picks a microphone by its server name and shows its description.
            const auto source = findAudioSource(*microphone);
            if (!source) {
                throw PlatformError(microphone->empty()
                                        ? "No microphone is available."
                                        : "The microphone \"" + *microphone + "\" is not available.");
            }
            options.microphoneName = source->description;
            options.microphoneDeviceID = source->name;
        }
        options.systemAudioEnabled = systemAudio;
        // The consent the application asks the user for; here the command line gives it.
        AccessibilityConsent::setGranted(recordInput);
        options.buildOtherRecorders = [&](RecordingSession& recording) {
            if (recordCursor) {
                auto cursor = std::make_shared<CursorRecorder>();
                cursor->setCurrentGeometry(options.display.geometry);
                recording.cursorRecorder = cursor;
            }
            if (recordInput) {
                recording.inputRecorder = std::make_shared<InputRecorder>();
            }
            if (options.systemAudioEnabled) {
                auto systemAudioRecorder = std::make_shared<SystemAudioRecorder>();
                systemAudioRecorder->filter = recording.displayRecorder->filter;
                if (synthetic) {
                    systemAudioRecorder->openSource = openSyntheticSystemAudio;
                }
                recording.systemAudioRecorder = systemAudioRecorder;
            }
            if (options.microphoneName) {
                recording.microphoneRecorder = std::make_shared<MicrophoneRecorder>();
                recording.displayRecorder->onMicrophoneSample = recording.microphoneSampleForwarder();
            }
            if (camera) {
                auto webcam = std::make_shared<WebcamRecorder>();
                webcam->captureSession = camera;
                if (!segmentationModel.empty()) {
                    webcam->makeSegmenter = [segmentationModel] {
                        return makePersonSegmenter({segmentationModel});
                    };
                }
                recording.webcamRecorder = webcam;
            }
        };
        options.webcamEnabled = camera != nullptr;
        if (synthetic) {
            options.makeScreenSource = syntheticScreenSourceMaker();
        }
        session = startRecording(root, options);
    } catch (...) {
        std::cerr << startFailureMessage(std::current_exception()) << "\n";
        return 1;
    }

    // The recording runs; pause and resume as asked, the way the application's pause button does.
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    size_t nextEvent = 0;
    while (!g_interrupted && !session->writeFailureMessage()) {
        const double now = std::chrono::duration<double>(clock::now() - started).count();
        if (now >= seconds) {
            break;
        }
        while (nextEvent < pauseEvents.size() && pauseEvents[nextEvent].first <= now) {
            if (pauseEvents[nextEvent].second) {
                session->clock->pause();
            } else {
                session->clock->resumeNow();
            }
            ++nextEvent;
            session->writeMetadata(); // a recording killed later keeps its pauses
        }
        double wake = seconds;
        if (nextEvent < pauseEvents.size()) {
            wake = std::min(wake, pauseEvents[nextEvent].first);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(wake - now, 0.0, 0.05)));
    }
    const auto folder = *session->sessionDirectory;
    // Diagnostics for benchmarks: what the screen capture stream did.
    const char* wantStats = std::getenv("QV_RECORD_STATS");
    const auto stats = session->displayRecorder && wantStats && *wantStats == '1'
                           ? std::optional(session->displayRecorder->streamStatistics())
                           : std::nullopt;
    // The stop lets go of the recorder: keep it to read what its encoder did up to the end.
    const std::shared_ptr<DisplayRecorder> displayRecorder = stats ? session->displayRecorder : nullptr;
    session->stop();
    if (stats) {
        std::cerr << "capture: complete " << stats->completeFrames << " idle " << stats->idleFrames
                  << " busy " << stats->busySkips << " late " << stats->lateTicks << "\n";
        // The encoder's effort: frames encoded at each level (0 full; see LiveH264Encoder) and its steps.
        if (const auto effort = displayRecorder->encoderStatistics()) {
            std::cerr << "encoder: frames by effort level";
            for (const uint64_t frames : effort->frames) {
                std::cerr << " " << frames;
            }
            std::cerr << " sheds " << effort->sheds << " restores " << effort->restores << " ending at level "
                      << effort->effortLevel << "\n";
        }
    }
    if (camera) {
        camera->stopRunning(); // the application releases its camera after the session has stopped
        if (const auto failure = camera->lastError()) {
            std::cerr << "qv-record: the camera stopped during the recording: " << *failure << "\n";
        }
    }
    std::cout << folder.string() << std::endl;
    if (const auto failure = session->writeFailureMessage()) {
        std::cerr << *failure << "\n";
        return 1;
    }
    return 0;
}
