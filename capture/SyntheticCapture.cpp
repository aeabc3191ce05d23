#include "capture/SyntheticCapture.h"

#include "media/SyntheticAudioSource.h"
#include "media/SyntheticScreenSource.h"

#include <algorithm>
#include <cmath>

namespace qv {

ShareableDisplay syntheticDisplay(int width, int height) {
    return ShareableDisplay{0, "synthetic", Rect(0, 0, width, height), true};
}

DisplayRecorder::ScreenSourceMaker syntheticScreenSourceMaker() {
    return
        [](const ContentFilter&, const StreamConfiguration& configuration) -> std::unique_ptr<ScreenSource> {
            const double interval = configuration.minimumFrameInterval.isValid()
                                        ? configuration.minimumFrameInterval.seconds()
                                        : 1.0 / 60;
            const int rate = std::max(1, static_cast<int>(std::lround(1.0 / std::max(interval, 1e-3))));
            const std::string graph =
                SyntheticScreenSource::testPatternGraph(configuration.width, configuration.height, rate);
            if (configuration.captureMicrophone) {
                return std::make_unique<SyntheticScreenSource>(graph, openSyntheticMicrophone,
                                                               configuration.microphoneCaptureDeviceID);
            }
            return std::make_unique<SyntheticScreenSource>(graph);
        };
}

std::unique_ptr<AudioCaptureSource> openSyntheticMicrophone(const std::string&) {
    return std::make_unique<SyntheticAudioSource>(SyntheticAudioSource::kSineGraph);
}

std::unique_ptr<AudioCaptureSource> openSyntheticSystemAudio() {
    return std::make_unique<SyntheticAudioSource>(SyntheticAudioSource::kSilenceGraph);
}

} // namespace qv
