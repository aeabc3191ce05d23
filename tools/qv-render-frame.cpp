// qv-render-frame: draws one frame of a session's edited clip with the GPU renderer, headless (EGL; Mesa's
#include "render/CairoHandles.h"
// software renderer when there is no GPU), or with --cpu through the CPU video compositor as the
// editor's player draws it, and writes it as a PNG.
//
//   qv-render-frame SESSION --time T --size WxH [--settings SETTINGS.json] [--cpu] --out FRAME.png
//
// T is the edited time in seconds. The frame is built the way an export builds it (the session's stored
// edit; SETTINGS.json as qv-composition reads it, else no background, original ratio, no webcam) and
// drawn fitted into W x H pixels, centred, black around it. Prints the frame's render size and source
// time. The CPU compositor draws at the render size; its frame is then scaled into W x H the same way.
// Exit status 0 on success, 1 when the session cannot be built or drawn, 2 for bad arguments.

#include "export/SessionAssetComposer.h"
#include "gl/EglContext.h"
#include "media/PngWriter.h"
#include "media/VideoFrameSource.h"
#include "model/JsonFileWriter.h"
#include "render/GlFrameReadback.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/SessionVideoCompositor.h"
#include "tools/ToolSupport.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qv;

int usage() {
    std::cerr << "usage: qv-render-frame SESSION --time T --size WxH [--settings SETTINGS.json] [--cpu] "
                 "--out FRAME.png\n";
    return 2;
}

PixelBufferRef pictureAt(const BuiltSessionAsset& built, int trackID, double seconds) {
    VideoFrameSource source(built.composition, trackID);
    auto frame = source.frame(MediaTime::fromSeconds(seconds));
    return frame ? frame->pixels : nullptr;
}

// One frame through the CPU compositor, as the player asks for it: a request for the composition time
// with the decoded screen and webcam frames, answered on the compositor's render queue.
PixelBufferRef composeOnCpu(const BuiltSessionAsset& built, double seconds) {
    if (built.videoComposition.instructions.empty()) {
        throw std::runtime_error("the composition has no video instruction");
    }
    auto instruction =
        std::make_shared<SessionVideoCompositionInstruction>(built.videoComposition.instructions.front());
    std::map<int, PixelBufferRef> frames;
    frames[instruction->screenTrackID] = pictureAt(built, instruction->screenTrackID, seconds);
    if (instruction->webcamTrackID) {
        frames[*instruction->webcamTrackID] = pictureAt(built, *instruction->webcamTrackID, seconds);
    }
    SessionVideoCompositor compositor;
    compositor.renderContextChanged(
        std::make_shared<VideoCompositionRenderContext>(built.videoComposition.renderSize));
    PixelBufferRef composed;
    std::exception_ptr error;
    auto request = std::make_shared<VideoCompositionRequest>(
        MediaTime::fromSeconds(seconds, 1'000'000'000), instruction, std::move(frames),
        [&](PixelBufferRef frame, std::exception_ptr failure) {
            composed = std::move(frame);
            error = std::move(failure);
        });
    compositor.startVideoCompositionRequest(request);
    compositor.cancelAllPendingVideoCompositionRequests();
    if (error) {
        std::rethrow_exception(error);
    }
    if (!composed) {
        throw std::runtime_error("the compositor gave no frame");
    }
    return composed;
}

// `frame` fitted into width x height, centred, over opaque black.
void fitInto(const PixelBuffer& frame, PixelBuffer& out) {
    const CairoSurfacePtr sourceHandle = cairoSurfaceOver(frame);
    cairo_surface_t* source = sourceHandle.get();
    const CairoSurfacePtr targetHandle = cairoSurfaceOver(out);
    cairo_surface_t* target = targetHandle.get();
    const CairoContextPtr crHandle(cairo_create(target));
    cairo_t* cr = crHandle.get();
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const double f = std::min(static_cast<double>(out.height()) / frame.height(),
                              static_cast<double>(out.width()) / frame.width());
    cairo_translate(cr, (out.width() - frame.width() * f) / 2, (out.height() - frame.height() * f) / 2);
    cairo_scale(cr, f, f);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, frame.width(), frame.height());
    cairo_fill(cr);
    cairo_surface_flush(target);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::filesystem::path session = argv[1];
    std::optional<double> time;
    std::optional<std::pair<int, int>> size;
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::filesystem::path> out;
    bool cpu = false;
    for (int i = 2; i < argc; i += 2) {
        if (std::string(argv[i]) == "--cpu" && !cpu) {
            cpu = true;
            --i; // a flag without a value
            continue;
        }
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--time" && !time) {
            time = tools::parseFiniteNumber(value);
            if (!time) {
                std::cerr << "qv-render-frame: --time needs a number of seconds, not \"" << value << "\"\n";
                return 2;
            }
        } else if (option == "--size" && !size) {
            size = tools::parsePixelSize(value);
            if (!size) {
                std::cerr << "qv-render-frame: --size needs WxH with sides from 1 to 16384, not \"" << value
                          << "\"\n";
                return 2;
            }
        } else if (option == "--settings" && !settingsFile) {
            settingsFile = value;
        } else if (option == "--out" && !out) {
            out = value;
        } else {
            return usage();
        }
    }
    if (!time || !size || !out) {
        return usage();
    }

    SessionBuildConfiguration configuration;
    if (settingsFile && !tools::readBuildConfiguration("qv-render-frame", *settingsFile, configuration)) {
        return 2;
    }

    try {
        const SessionAssetComposer composer(session);
        const BuiltSessionAsset built = composer.buildAsset(std::nullopt, configuration);
        const auto frame = built.evaluator.frameState(*time);
        if (!frame) {
            std::cerr << "qv-render-frame: no frame at " << *time << " s\n";
            return 1;
        }
        const auto [width, height] = *size;
        PixelBuffer pixels(width, height);
        if (cpu) {
            const PixelBufferRef composed = composeOnCpu(built, *time);
            fitInto(*composed, pixels);
        } else {
            RenderFrameInputs inputs;
            inputs.displayPixelBuffer = pictureAt(built, built.displayTrack, *time);
            if (built.webcamTrack && frame->webcam) {
                inputs.webcamPixelBuffer = pictureAt(built, *built.webcamTrack, *time);
            }

            auto context = EglContext::create();
            std::string failure;
            auto renderer = GlSceneRenderer::create(built.scene, &failure);
            if (!renderer) {
                std::cerr << "qv-render-frame: the GPU renderer is unavailable: " << failure << "\n";
                return 1;
            }
            GlOffscreenTarget target(width, height);
            renderer->update(built.scene, *frame, inputs);
            renderer->draw(target.target(), Size{static_cast<double>(width), static_cast<double>(height)});
            GlFrameReadback readback(1);
            const auto ticket = readback.start(target.target());
            readback.finish(*ticket, pixels);
        }

        // The frame is opaque, so its straight and premultiplied colours agree; PNG wants R, G, B, A.
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = pixels.row(y);
            uint8_t* dst = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            for (int x = 0; x < width; ++x) {
                dst[x * 4 + 0] = src[x * 4 + 2];
                dst[x * 4 + 1] = src[x * 4 + 1];
                dst[x * 4 + 2] = src[x * 4 + 0];
                dst[x * 4 + 3] = src[x * 4 + 3];
            }
        }
        writePngRgba(*out, width, height, rgba);
        std::cout << "renderSize " << frame->renderSize.width << "x" << frame->renderSize.height << "\n";
        if (frame->sourceTime) {
            std::cout << "sourceTime " << *frame->sourceTime << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "qv-render-frame: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
