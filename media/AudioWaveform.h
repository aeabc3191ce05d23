#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace qv {

// The timeline's waveform of a session: the first of "system-audio.m4a" and "mic.m4a" that has any
// sound (else the first that could be read, all zeros),
// decoded to interleaved signed 16-bit samples (every channel's sample counted), cut into `count` equal
// shares in time order; each value is the loudest magnitude of its share (|sample| / 32768), and the
// values are divided by the largest so that the loudest is 1. Silence gives `count` zeros; no file, no
// audio track, an undecodable file or no samples give an empty list. Never throws.
//
// Memory stays bounded whatever the length: the file is decoded twice, once to count the samples and
// once to fill the shares (the same decode both times, so the values are those of one pass over every
// sample kept in memory). Runs on the caller's thread and takes a while for long files: call it off the
// GUI thread.
std::vector<float> loadWaveformSamples(const std::filesystem::path& sessionDirectory, int count);

// The same reduction for one audio file.
std::vector<float> waveformOfFile(const std::filesystem::path& audioFile, int count);

// Decodes the first audio track of `audioFile` as interleaved 16-bit samples at the file's own rate and
// channel count, handing them on in pieces; false when the file cannot be opened, has no audio track or no
// decoder. Throws nothing.
bool decodeInt16Samples(const std::filesystem::path& audioFile,
                        const std::function<void(const int16_t* samples, size_t count)>& consume);

} // namespace qv
