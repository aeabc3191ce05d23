// qv-composition: builds a session's edited composition the way an export does and prints what came out,
// for tests and for people checking a session by hand.
//
//   qv-composition SESSION [--edit EDIT.json] [--settings SETTINGS.json]
//
// EDIT.json holds a timeline edit in its stored form (as under "timelineEdit" in "metadata.json");
// without it the session's stored edit applies. SETTINGS.json holds the build settings (keys as
// SessionBuildConfiguration::fromJson reads them, e.g. {"backgroundStyle": "Ink", "exportQuality":
// "1080p", "exportFrameRate": "60 fps", "webcamOverlayEnabled": true}); without it: no background,
// original ratio, no webcam, source size and rate.
//
// Prints one pretty JSON object: the resolved edit, the source duration, capture, render and output
// sizes, frame duration and scene frame rate, every track with its segment table (times in ticks of
// "timescale", 1/600 s), the mixed audio tracks, and the render-cache key of an export of this build.
// A failed build prints "qv-composition: <message>" on stderr and exits 1; bad arguments exit 2. A session
// left by a recording that did not stop cleanly still builds from what survived; what is missing is said
// on stderr, one line "qv-composition: note: <sentence>" each.

#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"

#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace qv;

Json sizeJson(Size s) {
    return Json::array({json::number(s.width), json::number(s.height)});
}

Json trackJson(const CompositionTrack& track) {
    Json segments = Json::array();
    for (const CompositionSegment& s : track.segments) {
        segments.push_back({{"sourceStart", s.sourceStart.value},
                            {"sourceDuration", s.sourceDuration.value},
                            {"compositionStart", s.compositionStart.value},
                            {"compositionDuration", s.compositionDuration.value},
                            {"rate", json::number(s.rate())}});
    }
    return {{"trackID", track.trackID},
            {"kind", track.kind == MediaKind::video ? "video" : "audio"},
            {"source", track.sourcePath.filename().string()},
            {"stream", track.source.streamIndex},
            {"segments", std::move(segments)}};
}

int usage() {
    std::cerr << "usage: qv-composition SESSION [--edit EDIT.json] [--settings SETTINGS.json]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::filesystem::path session = argv[1];
    std::optional<std::filesystem::path> editFile;
    std::optional<std::filesystem::path> settingsFile;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (option == "--edit" && !editFile) {
            editFile = argv[i + 1];
        } else if (option == "--settings" && !settingsFile) {
            settingsFile = argv[i + 1];
        } else {
            return usage();
        }
    }

    std::optional<ClipTimelineEdit> edit;
    SessionBuildConfiguration configuration;
    try {
        if (editFile) {
            edit = ClipTimelineEdit::fromJson(readJsonFile(*editFile));
        }
        if (settingsFile) {
            configuration = SessionBuildConfiguration::fromJson(readJsonFile(*settingsFile));
        }
    } catch (const std::exception& error) {
        std::cerr << "qv-composition: " << error.what() << "\n";
        return 2;
    }

    try {
        const SessionAssetComposer composer(session);
        for (const std::string& note : composer.incompleteRecordingNotes()) {
            std::cerr << "qv-composition: note: " << note << "\n";
        }
        const BuiltSessionAsset built = composer.buildAsset(edit, configuration);
        const auto display = MediaAsset::open(composer.finalVideoURL());
        const double duration = built.composition.duration().seconds();
        Json tracks = Json::array();
        for (const CompositionTrack& track : built.composition.tracks()) {
            tracks.push_back(trackJson(track));
        }
        Json mixed = Json::array();
        if (built.audioMix) {
            for (const auto& input : built.audioMix->inputParameters) {
                mixed.push_back(input.trackID);
            }
        }
        const ExportRenderSignature signature = composer.renderSignature(
            configuration, built.timelineEdit, built.renderSize, built.frameDuration, duration);
        Json out{
            {"timelineEdit", built.timelineEdit.toJson()},
            {"sourceDuration", json::number(display.durationSeconds())},
            {"captureSize",
             sizeJson(composer.loadCaptureSize(
                 Size{double(display.firstVideoTrack()->width), double(display.firstVideoTrack()->height)}))},
            {"renderSize", sizeJson(built.renderSize)},
            {"frameDuration",
             {{"value", built.frameDuration.value}, {"timescale", built.frameDuration.timescale}}},
            {"renderFPS", json::number(built.evaluator.renderFPS)},
            {"duration", json::number(duration)},
            {"timescale", kCompositionTimescale},
            {"displayTrack", built.displayTrack},
            {"webcamTrack", built.webcamTrack ? Json(*built.webcamTrack) : Json(nullptr)},
            {"tracks", std::move(tracks)},
            {"audioMix", std::move(mixed)},
            {"cacheKey", signature.cacheKey()},
        };
        std::cout << json::dump(out, json::Style::pretty) << "\n";
    } catch (const std::exception& error) {
        std::cerr << "qv-composition: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
