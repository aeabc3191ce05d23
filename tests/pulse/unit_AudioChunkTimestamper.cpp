#include "pulse/AudioChunkTimestamper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A simulated sound device drives the timestamper: its clock runs off the host's by a chosen number of
// parts per million, the capture estimates jitter, and the device may lose sound. What it records tells
// the test where every output frame came from: channel 0 is a 1 kHz tone (a jump in the sound shows
// in its sample-to-sample prediction), channels 1 and 2 a slow sine and cosine whose angle is the
// device's time (a 4 s period), so each output chunk's time can be checked against the host time the
// device recorded it at.

namespace qv {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 3;
constexpr double kTone = 1000;
constexpr double kSlowPeriod = 4.0;
constexpr int64_t kPiece = 480;
constexpr int64_t kStart = 5'000'000'000; // host ns at which device frame 0 was recorded

struct Device {
    double ppm = 0;
    double jitterSeconds = 0.003;
    // Device frames [from, from + count) are never delivered; `hole` says whether the server reports them.
    struct Loss {
        int64_t from;
        int64_t count;
        bool hole;
    };
    std::vector<Loss> losses;
    // Every this many pieces one estimate comes 40 ms late (a delayed timing update); 0 for never.
    int lateEvery = 0;
    // Device frames [from, from + count) reach the capture only when the last of them is due: a sound
    // server that stalled (a loaded machine) hands its backlog on at once, each piece estimated then.
    struct Stall {
        int64_t from;
        int64_t count;
    };
    std::vector<Stall> stalls;
    double seconds = 60;
};

struct Output {
    std::vector<AudioSampleBuffer> chunks;
    std::vector<float> samples; // all of them, interleaved
};

double hostSecondsOf(const Device& device, double deviceFrame) {
    return static_cast<double>(kStart) / 1e9 + deviceFrame / (kRate * (1 + device.ppm * 1e-6));
}

Output run(const Device& device) {
    Output out;
    AudioChunkTimestamper stamper(kRate, kChannels, [&](AudioSampleBuffer&& chunk) {
        const auto* f = reinterpret_cast<const float*>(chunk.bytes.data());
        out.samples.insert(out.samples.end(), f, f + chunk.bytes.size() / sizeof(float));
        out.chunks.push_back(std::move(chunk));
    });
    stamper.start(kStart - 2'000'000);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-device.jitterSeconds, device.jitterSeconds);
    const auto total = static_cast<int64_t>(device.seconds * kRate);
    std::vector<float> piece(kPiece * kChannels);
    int pieceIndex = 0;
    for (int64_t n = 0; n < total; n += kPiece) {
        bool lost = false;
        for (const auto& loss : device.losses) {
            if (n >= loss.from && n < loss.from + loss.count) {
                lost = true;
                if (loss.hole && n == loss.from) {
                    stamper.addHole(loss.count);
                }
            }
        }
        if (lost) {
            continue;
        }
        for (int64_t i = 0; i < kPiece; ++i) {
            const double t = static_cast<double>(n + i) / kRate; // device seconds
            piece[i * kChannels] = static_cast<float>(0.5 * std::sin(2 * M_PI * kTone * t));
            piece[i * kChannels + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * t / kSlowPeriod));
            piece[i * kChannels + 2] = static_cast<float>(0.5 * std::cos(2 * M_PI * t / kSlowPeriod));
        }
        double estimate = hostSecondsOf(device, static_cast<double>(n)) + jitter(random);
        if (device.lateEvery > 0 && ++pieceIndex % device.lateEvery == 0) {
            estimate += 0.040;
        }
        for (const auto& stall : device.stalls) {
            if (n >= stall.from && n < stall.from + stall.count) {
                estimate =
                    hostSecondsOf(device, static_cast<double>(stall.from + stall.count)) + jitter(random);
            }
        }
        stamper.addPiece(piece.data(), kPiece, std::llround(estimate * 1e9));
    }
    return out;
}

// The device time (seconds, modulo the slow period) of one output frame, or NaN where there is silence.
double deviceTimeAt(const Output& out, size_t frame) {
    const double s = out.samples[frame * kChannels + 1];
    const double c = out.samples[frame * kChannels + 2];
    if (std::hypot(s, c) < 0.45) {
        return NAN;
    }
    double angle = std::atan2(s, c);
    if (angle < 0) {
        angle += 2 * M_PI;
    }
    return angle / (2 * M_PI) * kSlowPeriod;
}

// How far (seconds) each chunk's stamp is from the host time its sound was recorded at: the largest
// within the first second and the largest overall.
struct Alignment {
    double firstSecond = 0;
    double overall = 0;
    double last = 0;
};

Alignment alignmentOf(const Device& device, const Output& out) {
    Alignment a;
    size_t frame = 0;
    const double startSeconds = out.chunks.empty() ? 0 : out.chunks.front().presentationTime.seconds();
    for (const auto& chunk : out.chunks) {
        const double deviceTime = deviceTimeAt(out, frame);
        frame += static_cast<size_t>(chunk.frameCount());
        if (std::isnan(deviceTime)) {
            continue;
        }
        // The device time is known modulo the period: take the recording nearest the stamp.
        const double stamp = chunk.presentationTime.seconds();
        const double deviceFrame = deviceTime * kRate;
        const double periodHost = hostSecondsOf(device, kSlowPeriod * kRate) - hostSecondsOf(device, 0);
        double host = hostSecondsOf(device, deviceFrame);
        host += std::round((stamp - host) / periodHost) * periodHost;
        const double error = std::abs(stamp - host);
        a.overall = std::max(a.overall, error);
        a.last = error;
        if (stamp - startSeconds < 1.0) {
            a.firstSecond = std::max(a.firstSecond, error);
        }
    }
    return a;
}

// The largest error of predicting each sample of the tone from the two before it, after the first
// millisecond (where the resampling filter sets in): about 1e-4 for a clean tone (the drift correction
// shifts its pitch a little), about 0.1 for a jump of 10°.
double largestJump(const Output& out, size_t fromFrame = kRate / 1000) {
    const double twoCos = 2 * std::cos(2 * M_PI * kTone / kRate);
    double largest = 0;
    const size_t frames = out.samples.size() / kChannels;
    for (size_t i = std::max<size_t>(fromFrame, 2); i < frames; ++i) {
        const double predicted = twoCos * out.samples[(i - 1) * kChannels] - out.samples[(i - 2) * kChannels];
        largest = std::max(largest, std::abs(out.samples[i * kChannels] - predicted));
    }
    return largest;
}

// Frames in the longest run where the tone is silent (|sample| below 1e-6).
size_t longestSilence(const Output& out) {
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = 0; i < out.samples.size() / kChannels; ++i) {
        run = std::abs(out.samples[i * kChannels]) < 1e-6 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

void expectChunksFollowByCount(const Output& out, const std::string& name) {
    ASSERT_FALSE(out.chunks.empty()) << name;
    const int64_t first = out.chunks.front().presentationTime.convertedTo(1'000'000'000).value;
    int64_t frames = 0;
    for (const auto& chunk : out.chunks) {
        const int64_t expected = first + frames * 1'000'000'000 / kRate;
        ASSERT_LE(std::llabs(chunk.presentationTime.convertedTo(1'000'000'000).value - expected), 1) << name;
        ASSERT_EQ(chunk.channels, kChannels);
        ASSERT_EQ(chunk.sampleRate, kRate);
        frames += chunk.frameCount();
    }
}

} // namespace

TEST(AudioChunkTimestamper, DriftingDeviceIsResampledOntoTheHostClockWithoutAJump) {
    const struct {
        const char* name;
        double ppm;
        int lateEvery;
    } cases[] = {
        {"device 1000 ppm slow", -1000, 0},
        {"device on time", 0, 0},
        {"device 1000 ppm fast", 1000, 0},
        {"device 1000 ppm fast, some estimates 40 ms late", 1000, 97},
    };
    for (const auto& c : cases) {
        Device device;
        device.ppm = c.ppm;
        device.lateEvery = c.lateEvery;
        device.seconds = 120;
        const Output out = run(device);
        expectChunksFollowByCount(out, c.name);
        const double recorded = static_cast<double>(out.samples.size() / kChannels) / kRate;
        // The device's frames span less (more) host time when it runs fast (slow): so does the recording.
        EXPECT_NEAR(recorded, device.seconds / (1 + c.ppm * 1e-6), 0.03) << c.name;
        const Alignment a = alignmentOf(device, out);
        EXPECT_LT(a.firstSecond, 0.002) << c.name;
        EXPECT_LT(a.overall, 0.005) << c.name;
        EXPECT_LT(a.last, 0.002) << c.name;
        EXPECT_LT(largestJump(out), 5e-4) << c.name;
        EXPECT_LT(longestSilence(out), 3u) << c.name; // a sine's zero crossing, never a stretch
    }
}

TEST(AudioChunkTimestamper, LostSoundBecomesExactlyThatMuchSilenceWithoutAClick) {
    const struct {
        const char* name;
        Device::Loss loss;
    } cases[] = {
        {"50 ms lost unreported (an overrun)", {10 * kRate, 2400, false}},
        {"1 s lost (a suspended source)", {10 * kRate, kRate, false}},
        {"20 ms hole reported by the server", {10 * kRate, 960, true}},
    };
    for (const auto& c : cases) {
        Device device;
        device.ppm = 300;
        device.losses = {c.loss};
        device.seconds = 30;
        const Output out = run(device);
        expectChunksFollowByCount(out, c.name);
        const Alignment a = alignmentOf(device, out);
        EXPECT_LT(a.overall, 0.005) << c.name;
        // The gap is silent for its length (the fades are on the sound around it): exactly when the
        // server reports the hole, else as well as the estimates tell (their jitter is ±3 ms here).
        const double silent = static_cast<double>(longestSilence(out)) / kRate;
        EXPECT_NEAR(silent, static_cast<double>(c.loss.count) / kRate, c.loss.hole ? 0.0001 : 0.0015)
            << c.name;
        EXPECT_LT(largestJump(out), 0.005) << c.name << ": the sound fades out and in";
    }
}

// A server that stalled hands on what it held back at once: the first pieces after the stall come late by
// up to the stall, the later ones on time. Nothing was lost, so nothing is put in.
TEST(AudioChunkTimestamper, BacklogOfAStalledServerIsNoLoss) {
    for (const int64_t stalled : {int64_t{2400}, int64_t{6000}, int64_t{24000}}) {
        const std::string name = std::to_string(stalled * 1000 / kRate) + " ms stall";
        Device device;
        device.ppm = 300;
        device.stalls = {{10 * kRate, stalled}};
        device.seconds = 30;
        const Output out = run(device);
        expectChunksFollowByCount(out, name);
        EXPECT_LT(alignmentOf(device, out).overall, 0.005) << name;
        EXPECT_LT(longestSilence(out), 3u) << name;
        EXPECT_LT(largestJump(out), 5e-4) << name;
    }
}

// A device further off than the correction reaches (0.5 % against ±0.3 %) still stays near the screen:
// a slow one gets short silences where it falls 20 ms behind, a fast one is cut back where it runs 50 ms
// ahead, each faded, never a click.
TEST(AudioChunkTimestamper, DeviceBeyondTheCorrectionIsKeptNearTheHostClockByFadedSteps) {
    for (const double ppm : {-5000.0, 5000.0}) {
        Device device;
        device.ppm = ppm;
        device.seconds = 60;
        const Output out = run(device);
        expectChunksFollowByCount(out, std::to_string(ppm));
        EXPECT_LT(alignmentOf(device, out).overall, ppm < 0 ? 0.030 : 0.060) << ppm;
        EXPECT_LT(largestJump(out), 0.005) << ppm;
    }
}

TEST(AudioChunkTimestamper, LateFirstSoundIsPrecededBySilenceFromTheStart) {
    Output out;
    AudioChunkTimestamper stamper(kRate, 1, [&](AudioSampleBuffer&& chunk) { out.chunks.push_back(chunk); });
    stamper.start(1'000'000'000);
    const std::vector<float> piece(kPiece, 0.25f);
    for (int64_t i = 0; i < 100; ++i) {
        stamper.addPiece(piece.data(), kPiece, 1'500'000'000 + i * 10'000'000);
    }
    ASSERT_FALSE(out.chunks.empty());
    EXPECT_EQ(out.chunks.front().presentationTime.convertedTo(1'000'000'000).value, 1'000'000'000);
    const size_t silentChunks = 50; // 0.5 s of 10 ms chunks
    ASSERT_GT(out.chunks.size(), silentChunks + 2);
    const auto* firstSilence = reinterpret_cast<const float*>(out.chunks[silentChunks - 1].bytes.data());
    const auto* firstSound = reinterpret_cast<const float*>(out.chunks[silentChunks + 1].bytes.data());
    EXPECT_EQ(firstSilence[kPiece - 1], 0.0f);
    EXPECT_NEAR(firstSound[0], 0.25f, 1e-3);
}

} // namespace qv
