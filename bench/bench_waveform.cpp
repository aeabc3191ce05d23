// bench_waveform SESSION [COUNT]: computes the timeline waveform of a session folder once and prints
// {"seconds","peakRssMiB","values"}: wall time of the computation and the process's peak resident memory.
// Used by bench/waveform-hour (one hour of AAC audio).

#include "media/AudioWaveform.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_waveform SESSION [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    const auto begin = std::chrono::steady_clock::now();
    const auto values = qv::loadWaveformSamples(argv[1], count);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"seconds\":%.3f,\"peakRssMiB\":%.1f,\"values\":%zu}\n", seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0, values.size());
    return values.empty() ? 1 : 0;
}
