#include "export/SessionAssetBuilder.h"

#include "export/SessionAssetComposerError.h"
#include "export/SessionSceneLayout.h"
#include "model/CaptureGeometry.h"
#include "render/BackgroundImageComposer.h"
#include "scene/CursorAssetDescriptor.h"
#include "scene/CursorOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {

Size SessionAssetBuilder::renderSize(std::optional<QualityPreset> quality, Size canvasSize) {
    if (!quality) {
        return canvasSize;
    }
    const auto bound = maximumSize(*quality);
    if (!bound) {
        return canvasSize;
    }
    const double w = canvasSize.width;
    const double h = canvasSize.height;
    if (!(w > bound->width || h > bound->height)) {
        return canvasSize;
    }
    const double f = std::min(bound->width / w, bound->height / h);
    auto side = [f](double s) { return std::max(2.0, 2.0 * std::floor(s * f / 2.0)); };
    return {side(w), side(h)};
}

void SessionAssetBuilder::insertKeptRanges(CompositionTrack& track, const std::vector<ClipEditRange>& ranges,
                                           double sourceDuration) {
    const double S = std::max(0.0, sourceDuration);
    for (const ClipEditRange& range : ranges) {
        const double s = range.startSeconds;
        const double u = range.durationSeconds;
        if (!(u > 0) || !(S > 0) || !(s + u > 0)) {
            continue;
        }
        const double end = std::min(S, s + u);
        const double begin = std::min(S, std::max(0.0, s));
        if (!(end > begin)) {
            continue;
        }
        const MediaTime start = MediaTime::fromSeconds(begin, kCompositionTimescale);
        const MediaTime duration = MediaTime::fromSeconds(end - begin, kCompositionTimescale);
        const double inserted = duration.seconds();
        const double r = range.playbackRate;
        const double q = !std::isfinite(r) ? 1.0 : (r <= 0.2 ? 0.2 : std::min(5.0, r));
        // A range cut at the end of the source lasts its inserted part at its rate.
        const double scaled = inserted < u - 0.0001 ? inserted / q : u / q;
        const MediaTime scaledTime = MediaTime::fromSeconds(scaled, kCompositionTimescale);
        if (duration.value <= 0 || scaledTime.value <= 0) {
            continue; // shorter than one tick of the grid: nothing to play
        }
        track.appendSegment(start, duration, scaledTime);
    }
}

std::optional<AudioMix> SessionAssetBuilder::makeAudioMix(const EditedComposition& composition) {
    AudioMix mix;
    for (const CompositionTrack* track : composition.tracks(MediaKind::audio)) {
        mix.inputParameters.push_back({track->trackID, TimePitchAlgorithm::spectral});
    }
    if (mix.inputParameters.empty()) {
        return std::nullopt;
    }
    return mix;
}

namespace {

// The largest picture side we render or allocate; a stored size outside [2, 16384] (or not a number)
// comes from a damaged or hand-edited file.
constexpr double kMaximumSide = 16384;

bool isRenderableSide(double side) {
    return std::isfinite(side) && side >= 2 && side <= kMaximumSide;
}

// The upright size of a video track and the transform that turns its stored picture upright with the
// origin at (0, 0): the track's matrix followed by a move of the transformed rectangle to the origin.
struct Orientation {
    Size size;
    TrackTransform transform;
};

Orientation orientationOf(const MediaTrackInfo& track) {
    const TrackTransform& t = track.preferredTransform;
    const std::array<std::array<double, 2>, 4> corners{{{0, 0},
                                                        {double(track.width), 0},
                                                        {0, double(track.height)},
                                                        {double(track.width), double(track.height)}}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& c : corners) {
        double x = 0, y = 0;
        t.apply(c[0], c[1], x, y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    Orientation o;
    o.size = {std::fabs(maxX - minX), std::fabs(maxY - minY)};
    o.transform = t.concatenating(TrackTransform{1, 0, 0, 1, -minX, -minY});
    return o;
}

// Audio tracks of one file, each cut into the edit's kept ranges. Every audio track takes its ranges on
// the display recording's duration, so all tracks share the display track's segment boundaries; where a
// file holds no sound for part of a range the mix plays silence (a shorter audio file must not shift the
// ranges that follow). An unreadable file contributes nothing.
void addAudioTracks(EditedComposition& composition, const std::filesystem::path& file,
                    const std::vector<ClipEditRange>& ranges, double displayDuration) {
    const auto asset = MediaAsset::openIfReadable(file);
    if (!asset) {
        return;
    }
    for (const MediaTrackInfo& track : asset->tracks(MediaKind::audio)) {
        CompositionTrack& added = composition.addTrack(file, track);
        SessionAssetBuilder::insertKeptRanges(added, ranges, displayDuration);
    }
}

} // namespace

SceneStaticState staticStateFor(const SessionBuildConfiguration& configuration, Size render, Size oriented,
                                const std::optional<WebcamOverlayLayout>& webcamLayout) {
    const double W = render.width;
    const double H = render.height;
    const bool plain = configuration.backgroundStyle == BackgroundStyle::none;
    SceneStaticState state;
    state.renderSize = render;
    state.canvasRect = Rect(0, 0, W, H);
    state.backgroundStyle = configuration.backgroundStyle;
    state.blurAmount = 0;

    const double padding = configuration.backgroundPadding;
    const double p = plain ? 0.0 : (padding > 0 ? std::min(0.2, padding) : 0.0);
    state.contentRect = Rect(p * W, p * H, W - 2 * p * W, H - 2 * p * H);
    state.screen.rect = SceneEvaluator::aspectFitRect(oriented, state.contentRect);
    state.screen.presentationRect = plain ? state.screen.rect : state.canvasRect;
    const double radius = configuration.screenCornerRadius;
    const double k = radius > 0 ? std::min(0.04, radius) : 0.0;
    state.screen.cornerRadius = plain ? 0.0 : k * std::min(W, H);
    const double depth = configuration.backgroundShadowDepth;
    if (!plain && depth > 0.001) {
        const double alpha = depth > 1 ? 0.95 : 0.8 * depth + 0.15;
        state.screen.shadow = ScreenFrameState::Shadow{
            {0.0f, 0.0f, 0.0f, static_cast<float>(alpha)}, 0.1 * std::min(W, H), 0.02 * std::min(W, H)};
    }

    if (configuration.webcamOverlayEnabled && webcamLayout) {
        const WebcamOverlayLayout L = webcamLayout->resolvedRect(render);
        const Rect& c = state.contentRect;
        const Rect placed(c.minX() + c.width() * L.x, c.minY() + c.height() * L.y, c.width() * L.width,
                          c.height() * L.height);
        const auto R = placed.intersection(state.canvasRect);
        if (R && R->width() > 1 && R->height() > 1) {
            const Rect P = L.rect(*R);
            WebcamFrameState webcam;
            webcam.rect = *R;
            webcam.presentedRect = P;
            webcam.mirrored = L.mirrored;
            webcam.frameType = L.frameType;
            webcam.cornerRadius = std::min(P.width(), P.height()) * 0.5 * L.roundness;
            webcam.roundness = L.roundness;
            webcam.decoration = WebcamFrameState::DecorationStyle::defaultFor(P);
            state.webcam = webcam;
        }
    }
    return state;
}

Size orientedVideoSize(const MediaTrackInfo& track) {
    return orientationOf(track).size;
}

BuiltSessionAsset SessionAssetBuilder::buildAsset(const std::optional<ClipTimelineEdit>& timelineEdit,
                                                  const SessionBuildConfiguration& configuration) const {
    // 1-3: the display recording, its duration and the edit to apply.
    const auto display = MediaAsset::openIfReadable(m_reader.finalVideoURL());
    const auto displayTrack = display ? display->firstVideoTrack() : std::nullopt;
    if (!displayTrack) {
        throw SessionAssetComposerError::missingDisplayTrack();
    }
    const double d = std::max(0.0, display->durationSeconds());
    const auto edit = m_reader.loadNormalizedTimelineEdit(timelineEdit, d);
    if (!edit) {
        throw SessionAssetComposerError::nothingToExport(d);
    }

    // 4-5: orientation and sizes.
    const Orientation screen = orientationOf(*displayTrack);
    const Size capture = m_reader.loadCaptureSize(screen.size);
    if (!isRenderableSide(capture.width) || !isRenderableSide(capture.height)) {
        throw SessionAssetComposerError::exportFailed("The recording's size can't be rendered.");
    }
    const Size canvas = canvasSize(configuration.canvasAspectRatio, capture);
    const Size render = renderSize(configuration.exportQuality, canvas);
    if (!isRenderableSide(render.width) || !isRenderableSide(render.height) || !(screen.size.width > 0) ||
        !(screen.size.height > 0)) {
        throw SessionAssetComposerError::exportFailed("The recording's size can't be rendered.");
    }

    // 6-9: the composition.
    BuiltSessionAsset built;
    CompositionTrack& screenTrack = built.composition.addTrack(m_reader.finalVideoURL(), *displayTrack);
    insertKeptRanges(screenTrack, edit->keptRanges, d);
    built.displayTrack = screenTrack.trackID;

    TrackTransform webcamTransform;
    if (configuration.webcamOverlayEnabled && m_reader.hasFile("webcam.mp4")) {
        const auto webcamPath = m_reader.sessionDirectory() / "webcam.mp4";
        const auto webcam = MediaAsset::openIfReadable(webcamPath);
        if (const auto webcamVideo = webcam ? webcam->firstVideoTrack() : std::nullopt) {
            CompositionTrack& track = built.composition.addTrack(webcamPath, *webcamVideo);
            // On the display's duration, like the audio: a shorter webcam file holds its last picture
            // instead of shifting the ranges after it.
            insertKeptRanges(track, edit->keptRanges, d);
            built.webcamTrack = track.trackID;
            webcamTransform = orientationOf(*webcamVideo).transform;
        }
    }
    addAudioTracks(built.composition, m_reader.finalVideoURL(), edit->keptRanges, d);
    for (const char* name : {"mic.m4a", "system-audio.m4a"}) {
        if (m_reader.hasFile(name)) {
            addAudioTracks(built.composition, m_reader.sessionDirectory() / name, edit->keptRanges, d);
        }
    }

    // 10-15: the scene function.
    const ClipTimelineEdit evaluatorEdit = edit->normalized(d, 0).value_or(*edit);
    SceneEvaluator evaluator;
    evaluator.staticState =
        staticStateFor(configuration, render, screen.size, m_reader.loadWebcamOverlayLayout());
    evaluator.timelineEdit = evaluatorEdit;
    const Json metadata = m_reader.readMetadata();
    const auto storedEvents = metadata.find("captureGeometryEvents");
    if (const auto events =
            decodeCaptureGeometryEvents(storedEvents == metadata.end() ? nullptr : &*storedEvents)) {
        if (const auto samples = m_reader.readCursorSamples()) {
            evaluator.cursorOverlay = CursorOverlay::load(
                *samples, m_reader.readInput(), *events, configuration.cursorConfiguration,
                CursorAssetDescriptor::defaultArrow(), evaluatorEdit, d);
        }
    }
    evaluator.zoomTimeline = m_reader.loadCursorInputAndZoom(evaluatorEdit, d);
    evaluator.motionBlurConfig = evaluatorEdit.motionBlur;
    const double secondsPerFrame = m_reader.sourceVideoInfo();
    evaluator.renderFPS = std::max(1.0, secondsPerFrame > 0 ? 1.0 / secondsPerFrame : 60.0);

    // 16-17: how the video is drawn.
    MediaTime frameDuration = m_reader.loadFrameRate(displayTrack);
    if (configuration.exportFrameRate) {
        frameDuration = MediaTime(1, framesPerSecond(*configuration.exportFrameRate));
    }
    SessionVideoCompositionInstruction instruction;
    instruction.timeRangeStart = MediaTime::zero(kCompositionTimescale);
    instruction.timeRangeDuration = built.composition.duration();
    instruction.sourceTrackIDs.push_back(built.displayTrack);
    if (built.webcamTrack) {
        instruction.sourceTrackIDs.push_back(*built.webcamTrack);
    }
    instruction.backgroundImage = BackgroundImageComposer::backgroundImage(
        configuration.backgroundStyle, configuration.customImagePath, configuration.customItem,
        static_cast<int>(std::lround(render.width)), static_cast<int>(std::lround(render.height)));
    instruction.evaluator = evaluator;
    instruction.screenTrackID = built.displayTrack;
    instruction.screenTransform = screen.transform;
    instruction.webcamTrackID = built.webcamTrack;
    instruction.webcamTransform = webcamTransform;
    built.videoComposition.renderSize = render;
    built.videoComposition.frameDuration = frameDuration;
    built.videoComposition.instructions.push_back(std::move(instruction));

    // 18-19.
    built.audioMix = makeAudioMix(built.composition);
    built.evaluator = std::move(evaluator);
    built.scene.background = {configuration.backgroundStyle, configuration.customImagePath,
                              configuration.customItem};
    built.renderSize = render;
    built.frameDuration = frameDuration;
    built.timelineEdit = *edit;
    return built;
}

PreviewPlayerItem SessionAssetBuilder::makePreviewPlayerItem() const {
    PreviewPlayerItem item;
    const auto display = MediaAsset::openIfReadable(m_reader.finalVideoURL());
    const double d = display ? std::max(0.0, display->durationSeconds()) : 0.0;
    const std::vector<ClipEditRange> whole{{0, d, 1}};
    if (const auto video = display ? display->firstVideoTrack() : std::nullopt) {
        insertKeptRanges(item.composition.addTrack(m_reader.finalVideoURL(), *video), whole, d);
    }
    addAudioTracks(item.composition, m_reader.finalVideoURL(), whole, d);
    for (const char* name : {"mic.m4a", "system-audio.m4a"}) {
        if (m_reader.hasFile(name)) {
            addAudioTracks(item.composition, m_reader.sessionDirectory() / name, whole, d);
        }
    }
    item.audioMix = makeAudioMix(item.composition);
    return item;
}

} // namespace qv
