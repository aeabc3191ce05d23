#pragma once

#include "capture/DisplayRecorder.h"
#include "platform/AudioCaptureSource.h"
#include "x11/ShareableContent.h"

#include <memory>
#include <string>

namespace qv {

// Recording where there is no desktop and no sound server (tests, a headless machine): a display that
// exists only here, a screen of FFmpeg's moving test pattern, a 440 Hz sine for the microphone and
// silence for what the computer plays. Nothing here opens an X display or a sound server.

// A display of `width` × `height` pixels named "synthetic", the primary one; the target of a synthetic
// recording (screen or region mode).
ShareableDisplay syntheticDisplay(int width = 1920, int height = 1080);

// Makes the synthetic screen for a display recorder: the test pattern at the configuration's size and
// frame rate; when the configuration captures the microphone, the synthetic microphone comes with it.
DisplayRecorder::ScreenSourceMaker syntheticScreenSourceMaker();

// The synthetic microphone (a 440 Hz sine; the device name is not used) and system audio (silence).
std::unique_ptr<AudioCaptureSource> openSyntheticMicrophone(const std::string& deviceID);
std::unique_ptr<AudioCaptureSource> openSyntheticSystemAudio();

} // namespace qv
