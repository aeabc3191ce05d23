// qv-scene: prints what the scene evaluator computes for a session, for tests and for people checking a
// session by hand.
//
//   qv-scene dump SESSION --size WxH --fps N [--edit EDIT.json] [--config SETTINGS.json]
//   qv-scene autozoom SESSION
//
// dump builds the session's scene the way an export does (EDIT.json: a timeline edit in its stored form,
// else the session's stored edit; SETTINGS.json: build settings as qv-composition reads them, else no
// background, original ratio, no webcam) and prints one frame state per output frame as a JSON line,
// frames N per second from edited time 0 to the end of the edited clip. The frames are laid out on a
// W x H canvas, which must have the shape of the clip's canvas (e.g. 1280x720 for a 1920x1080 clip).
// autozoom prints the automatic zoom ranges of the session's clicks as one JSON array.
//
// Missing or unreadable session files follow the readers' defaults (no cursor without "cursor.json", no
// clicks without "input.json", …); a session that cannot be built at all (no display recording) prints
// "qv-scene: <message>" on stderr and exits 1. Bad arguments exit 2.

#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"
#include "scene/FrameState.h"
#include "tools/ToolSupport.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace qv;

int usage() {
    std::cerr
        << "usage: qv-scene dump SESSION --size WxH --fps N [--edit EDIT.json] [--config SETTINGS.json]\n"
           "       qv-scene autozoom SESSION\n";
    return 2;
}

std::optional<double> parsePositive(const std::string& text) {
    const auto value = tools::parseFiniteNumber(text);
    if (!value || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

std::optional<Size> parseSize(const std::string& text) {
    const auto size = tools::parsePixelSize(text);
    if (!size) {
        return std::nullopt;
    }
    return Size{static_cast<double>(size->first), static_cast<double>(size->second)};
}

// --- JSON forms of a frame state (points [x, y], sizes [w, h], rectangles [[x, y], [w, h]]; absent parts
// left out) ---

Json num(double v) {
    return json::number(v);
}
Json pointJson(Point p) {
    return Json::array({num(p.x), num(p.y)});
}
Json vectorJson(Vector v) {
    return Json::array({num(v.dx), num(v.dy)});
}
Json colorJson(const FrameColor& c) {
    return Json::array({num(c[0]), num(c[1]), num(c[2]), num(c[3])});
}

Json screenJson(const ScreenFrameState& s) {
    Json j = {{"rect", s.rect.toJson()},
              {"presentationRect", s.presentationRect.toJson()},
              {"cornerRadius", num(s.cornerRadius)}};
    if (s.shadow) {
        j["shadow"] = {{"color", colorJson(s.shadow->color)},
                       {"blur", num(s.shadow->blur)},
                       {"offsetY", num(s.shadow->offsetY)}};
    }
    return j;
}

Json webcamJson(const WebcamFrameState& w) {
    const auto& d = w.decoration;
    return {{"rect", w.rect.toJson()},
            {"presentedRect", w.presentedRect.toJson()},
            {"mirrored", w.mirrored},
            {"frameType", std::string(rawValue(w.frameType))},
            {"cornerRadius", num(w.cornerRadius)},
            {"roundness", num(w.roundness)},
            {"decoration",
             {{"borderWidth", num(d.borderWidth)},
              {"borderColor", colorJson(d.borderColor)},
              {"shadowColor", colorJson(d.shadowColor)},
              {"shadowBlur", num(d.shadowBlur)},
              {"shadowOffsetX", num(d.shadowOffsetX)},
              {"shadowOffsetY", num(d.shadowOffsetY)},
              {"shadowSpread", num(d.shadowSpread)}}}};
}

Json cursorJson(const CursorRenderDescriptor& c) {
    return {{"time", num(c.time)},
            {"framePoint", pointJson(c.framePoint)},
            {"drawOrigin", pointJson(c.drawOrigin)},
            {"size", c.size.toJson()},
            {"opacity", num(c.opacity)},
            {"velocity", vectorJson(c.velocity)},
            {"motionBlurRadius", num(c.motionBlurRadius)},
            {"motionBlurAngle", num(c.motionBlurAngle)},
            {"rotationZ", num(c.rotationZ)},
            {"idleScale", num(c.idleScale)},
            {"idleBlur", num(c.idleBlur)},
            {"isVisible", c.isVisible}};
}

Json zoomJson(const ZoomState& z) {
    return {{"panTargetX", num(z.panTargetX)}, {"panTargetY", num(z.panTargetY)},
            {"cropRect", z.cropRect.toJson()}, {"zoomAmount", num(z.zoomAmount)},
            {"isActive", z.isActive},          {"transitionProgress", num(z.transitionProgress)},
            {"snapRatio", num(z.snapRatio)}};
}

Json shutterJson(const ShutterSample& s) {
    return {{"panTargetX", num(s.panTargetX)}, {"panTargetY", num(s.panTargetY)},
            {"zoomAmount", num(s.zoomAmount)}, {"transitionProgress", num(s.transitionProgress)},
            {"cropRect", s.cropRect.toJson()}, {"snapRatio", num(s.snapRatio)},
            {"weight", num(s.weight)}};
}

Json frameJson(const FrameState& f) {
    Json j = {{"version", f.version},
              {"editedTime", num(f.editedTime)},
              {"renderSize", f.renderSize.toJson()},
              {"canvasRect", f.canvasRect.toJson()},
              {"contentRect", f.contentRect.toJson()},
              {"screen", screenJson(f.screen)},
              {"zoomState", zoomJson(f.zoomState)},
              {"blurAmount", num(f.blurAmount)}};
    if (f.sourceTime) {
        j["sourceTime"] = num(*f.sourceTime);
    }
    if (f.webcam) {
        j["webcam"] = webcamJson(*f.webcam);
    }
    if (f.cursor) {
        j["cursor"] = cursorJson(*f.cursor);
    }
    Json ripples = Json::array();
    for (const auto& r : f.ripples) {
        ripples.push_back({{"time", num(r.time)},
                           {"center", pointJson(r.center)},
                           {"radius", num(r.radius)},
                           {"opacity", num(r.opacity)}});
    }
    j["ripples"] = std::move(ripples);
    Json shutter = Json::array();
    for (const auto& s : f.shutter.samples) {
        shutter.push_back(shutterJson(s));
    }
    j["shutter"] = std::move(shutter);
    return j;
}

Rect scaled(const Rect& r, double s) {
    return Rect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

// The build's layout on a canvas of the same shape but another size: every length of the layout is a
// fixed fraction of the canvas, except the webcam decoration, which has limits in pixels and is made
// afresh.
std::optional<SceneStaticState> layoutFor(const SceneStaticState& built, Size size) {
    const double s = size.width / built.renderSize.width;
    if (std::abs(size.height - built.renderSize.height * s) > 0.5) {
        return std::nullopt;
    }
    SceneStaticState state = built;
    state.renderSize = size;
    state.canvasRect = Rect(0, 0, size.width, size.height);
    state.contentRect = scaled(built.contentRect, s);
    state.screen.rect = scaled(built.screen.rect, s);
    state.screen.presentationRect = scaled(built.screen.presentationRect, s);
    state.screen.cornerRadius = built.screen.cornerRadius * s;
    if (state.screen.shadow) {
        state.screen.shadow->blur *= s;
        state.screen.shadow->offsetY *= s;
    }
    if (state.webcam) {
        state.webcam->rect = scaled(built.webcam->rect, s);
        state.webcam->presentedRect = scaled(built.webcam->presentedRect, s);
        state.webcam->cornerRadius = built.webcam->cornerRadius * s;
        state.webcam->decoration = WebcamFrameState::DecorationStyle::defaultFor(state.webcam->presentedRect);
    }
    return state;
}

int dump(const std::filesystem::path& session, int argc, char** argv) {
    std::optional<Size> size;
    std::optional<double> fps;
    std::optional<std::filesystem::path> editFile;
    std::optional<std::filesystem::path> configFile;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--size" && !size) {
            size = parseSize(value);
            if (!size) {
                std::cerr << "qv-scene: --size needs WxH with sides from 1 to 16384, not \"" << value
                          << "\"\n";
                return 2;
            }
        } else if (option == "--fps" && !fps) {
            fps = parsePositive(value);
            if (!fps || *fps > 1000) {
                std::cerr << "qv-scene: --fps needs a frame rate above 0 and at most 1000, not \"" << value
                          << "\"\n";
                return 2;
            }
        } else if (option == "--edit" && !editFile) {
            editFile = value;
        } else if (option == "--config" && !configFile) {
            configFile = value;
        } else {
            return usage();
        }
    }
    if (!size || !fps) {
        return usage();
    }
    std::optional<ClipTimelineEdit> edit;
    SessionBuildConfiguration configuration;
    try {
        if (editFile) {
            edit = ClipTimelineEdit::fromJson(readJsonFile(*editFile));
        }
    } catch (const std::exception& error) {
        std::cerr << "qv-scene: " << editFile->string() << ": " << error.what() << "\n";
        return 2;
    }
    if (configFile && !tools::readBuildConfiguration("qv-scene", *configFile, configuration)) {
        return 2;
    }

    try {
        const SessionAssetComposer composer(session);
        SceneEvaluator evaluator = composer.buildAsset(edit, configuration).evaluator;
        const auto layout = layoutFor(evaluator.staticState, *size);
        if (!layout) {
            std::cerr << "qv-scene: --size " << size->width << "x" << size->height
                      << " does not have the shape of the clip's canvas, "
                      << evaluator.staticState.renderSize.width << "x"
                      << evaluator.staticState.renderSize.height << "\n";
            return 2;
        }
        evaluator.staticState = *layout;
        const double duration = evaluator.timelineEdit ? evaluator.timelineEdit->editedDuration() : 0;
        const long frames = static_cast<long>(std::ceil(duration * *fps - 1e-9));
        for (long i = 0; i < frames; ++i) {
            if (const auto frame = evaluator.frameState(static_cast<double>(i) / *fps)) {
                std::cout << json::dump(frameJson(*frame), json::Style::compact) << "\n";
            }
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "qv-scene: " << error.what() << "\n";
        return 1;
    }
}

int autozoom(const std::filesystem::path& session) {
    try {
        Json ranges = Json::array();
        for (const ZoomRange& range : SessionAssetComposer(session).detectAutoZoomRanges()) {
            ranges.push_back(range.toJson());
        }
        std::cout << json::dump(ranges, json::Style::pretty) << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "qv-scene: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    const std::filesystem::path session = argv[2];
    if (command == "dump") {
        return dump(session, argc, argv);
    }
    if (command == "autozoom" && argc == 3) {
        return autozoom(session);
    }
    return usage();
}
