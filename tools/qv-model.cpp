// qv-model: a command-line driver for the presentation values of the clip model, for tests and for
// people checking a layout by hand. Every command prints one line of JSON on success; bad input prints
// one line "qv-model: <problem>" on stderr and exits 2.
//
//   qv-model canvas-size WxH RATIO [--quality Q]
//       RATIO is a stored canvas ratio ("original", "wide", …), Q a quality ("Auto", "720p", …).
//       Prints {"canvasSize": [w, h]} and, with a quality, "boundedSize": the canvas scaled into the
//       quality's bound (unrounded).
//   qv-model webcam-rect --canvas WxH --layout JSON
//       JSON is a webcam overlay layout in its stored form. Prints the layout resolved for the canvas,
//       its anchor, its rectangle in canvas pixels and the rectangle the picture is presented in.
//   qv-model permissions --state JSON
//       JSON: {"screenRecording": S, "camera": S, "microphone": S, "accessibility": S,
//              "cameraEnabled": B, "microphoneEnabled": B, "accessibilityRequired": B}, S a state name
//       ("authorized", "notDetermined", "denied", "needsSystemCompletion"; missing means
//       "notDetermined"), B a boolean (missing means false). Prints the four summaries, whether the
//       recorder is ready, and the blocking message when there is one.

#include "model/CanvasAspectRatio.h"
#include "model/Json.h"
#include "model/PermissionSnapshot.h"
#include "model/QualityPreset.h"
#include "model/WebcamOverlayLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qv;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double parseNumber(std::string_view text, std::string_view what) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError("bad " + std::string(what) + " \"" + std::string(text) + "\"");
    }
    return value;
}

Size parseSize(std::string_view text) {
    const auto separator = text.find('x');
    if (separator == std::string_view::npos) {
        throw UsageError("bad size \"" + std::string(text) + "\", expected WxH");
    }
    return Size{parseNumber(text.substr(0, separator), "width"),
                parseNumber(text.substr(separator + 1), "height")};
}

template <class E> E parseEnum(std::string_view text, std::string_view what) {
    if (const auto value = fromRawValue<E>(text)) {
        return *value;
    }
    throw UsageError("unknown " + std::string(what) + " \"" + std::string(text) + "\"");
}

Json parseJson(std::string_view text, std::string_view what) {
    try {
        return json::parse(text);
    } catch (const JsonError& error) {
        throw UsageError(std::string(what) + " is not JSON: " + error.what());
    }
}

// Positional arguments and "--name value" options; every option must be known and given once.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    Arguments(int argc, char** argv, int first, const std::vector<std::string>& known) {
        for (int i = first; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("--", 0) != 0) {
                positional.push_back(arg);
                continue;
            }
            const std::string name = arg.substr(2);
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                throw UsageError("unknown option " + arg);
            }
            if (i + 1 >= argc) {
                throw UsageError("option " + arg + " needs a value");
            }
            if (!options.emplace(name, argv[++i]).second) {
                throw UsageError("option " + arg + " given twice");
            }
        }
    }

    std::string require(const std::string& name) const {
        const auto it = options.find(name);
        if (it == options.end()) {
            throw UsageError("missing --" + name);
        }
        return it->second;
    }
};

Json canvasSizeCommand(const Arguments& args) {
    if (args.positional.size() != 2) {
        throw UsageError("usage: qv-model canvas-size WxH RATIO [--quality Q]");
    }
    const Size source = parseSize(args.positional[0]);
    const auto ratio = parseEnum<CanvasAspectRatio>(args.positional[1], "canvas ratio");
    const Size canvas = canvasSize(ratio, source);
    Json out{{"canvasSize", canvas.toJson()}};
    if (const auto quality = args.options.find("quality"); quality != args.options.end()) {
        out["boundedSize"] =
            boundedSize(parseEnum<QualityPreset>(quality->second, "quality"), canvas).toJson();
    }
    return out;
}

Json webcamRectCommand(const Arguments& args) {
    if (!args.positional.empty()) {
        throw UsageError("usage: qv-model webcam-rect --canvas WxH --layout JSON");
    }
    const Size canvas = parseSize(args.require("canvas"));
    WebcamOverlayLayout layout;
    try {
        layout = WebcamOverlayLayout::fromJson(parseJson(args.require("layout"), "--layout"));
    } catch (const JsonError& error) {
        throw UsageError(std::string("bad --layout: ") + error.what());
    }
    const WebcamOverlayLayout resolved = layout.resolvedRect(canvas);
    const Rect pixels(resolved.x * canvas.width, resolved.y * canvas.height, resolved.width * canvas.width,
                      resolved.height * canvas.height);
    return Json{{"anchor", rawValue(nearestAnchor(layout.unitRect()))},
                {"layout", resolved.toJson()},
                {"rect", pixels.toJson()},
                {"presentedRect", resolved.rect(pixels).toJson()}};
}

Json permissionsCommand(const Arguments& args) {
    if (!args.positional.empty()) {
        throw UsageError("usage: qv-model permissions --state JSON");
    }
    const Json state = parseJson(args.require("state"), "--state");
    try {
        json::toObject(state);
        auto status = [&](const char* key) {
            return json::optionalField(state, key,
                                       [](const Json& v) {
                                           return json::toEnum(v,
                                                               fromRawValue<PermissionAuthorizationStatus>);
                                       })
                .value_or(PermissionAuthorizationStatus::notDetermined);
        };
        const PermissionSnapshot snapshot{status("screenRecording"), status("camera"), status("microphone"),
                                          status("accessibility")};
        const PermissionEvaluation result =
            snapshot.evaluate(json::optionalBool(state, "cameraEnabled").value_or(false),
                              json::optionalBool(state, "microphoneEnabled").value_or(false),
                              json::optionalBool(state, "accessibilityRequired").value_or(false));
        Json summaries = Json::array();
        for (const PermissionSummary& summary : result.summaries) {
            summaries.push_back(Json{{"permission", rawValue(summary.permission)},
                                     {"status", rawValue(summary.status)},
                                     {"isRequired", summary.isRequired},
                                     {"message", summary.message},
                                     {"action", rawValue(summary.action)}});
        }
        Json out{{"summaries", summaries}, {"isReady", result.isReady}};
        if (result.blockingMessage) {
            out["blockingMessage"] = *result.blockingMessage;
        }
        return out;
    } catch (const JsonError& error) {
        throw UsageError(std::string("bad --state: ") + error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) {
            throw UsageError("usage: qv-model canvas-size|webcam-rect|permissions …");
        }
        const std::string command = argv[1];
        Json out;
        if (command == "canvas-size") {
            out = canvasSizeCommand(Arguments(argc, argv, 2, {"quality"}));
        } else if (command == "webcam-rect") {
            out = webcamRectCommand(Arguments(argc, argv, 2, {"canvas", "layout"}));
        } else if (command == "permissions") {
            out = permissionsCommand(Arguments(argc, argv, 2, {"state"}));
        } else {
            throw UsageError("unknown command \"" + command + "\"");
        }
        std::printf("%s\n", json::dump(out, json::Style::compact).c_str());
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qv-model: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qv-model: %s\n", error.what());
        return 2;
    }
}
