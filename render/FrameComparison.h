#pragma once

#include "platform/PixelBuffer.h"

namespace qv {

// Peak signal-to-noise ratio of two BGRA pictures of the same size over their colour channels (alpha
// left out), in dB: 10 log10(255² / mean squared difference). Infinity when they are equal. Used to
// hold two ways of drawing the same frame to the same look. Throws std::invalid_argument when the sizes
// differ.
double peakSignalToNoiseRatio(const PixelBuffer& a, const PixelBuffer& b);

} // namespace qv
