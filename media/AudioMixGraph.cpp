#include "media/AudioMixGraph.h"

#include "media/AudioTrackDecoder.h"
#include "media/MediaError.h"
#include "media/TimeStretcher.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

static_assert(AudioMixGraph::kSampleRate % kCompositionTimescale == 0);
constexpr int64_t kSamplesPerTick = AudioMixGraph::kSampleRate / kCompositionTimescale;

int64_t samplesOf(MediaTime t) {
    return t.convertedTo(kCompositionTimescale).value * kSamplesPerTick;
}

} // namespace

// One mixed track: its segments in samples, its decoder and, inside a sped-up or slowed-down segment, the
// stretcher that plays it.
class AudioMixGraph::TrackRenderer {
public:
    TrackRenderer(const CompositionTrack& track)
        : m_decoder(track.sourcePath, track.source.streamIndex) {
        for (const auto& s : track.segments) {
            m_segments.push_back({samplesOf(s.compositionStart), samplesOf(s.compositionDuration),
                                  samplesOf(s.sourceStart), samplesOf(s.sourceDuration)});
        }
    }

    // Fills left/right with `count` samples from composition sample `position` on.
    void render(int64_t position, float* left, float* right, size_t count) {
        size_t done = 0;
        while (done < count) {
            const int64_t p = position + static_cast<int64_t>(done);
            const Segment* segment = segmentAt(p);
            if (!segment) {
                std::fill(left + done, left + count, 0.0f);
                std::fill(right + done, right + count, 0.0f);
                return;
            }
            const int64_t offset = p - segment->outStart;
            const auto n = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(count - done), segment->outCount - offset));
            if (segment->srcCount == segment->outCount) {
                m_decoder.read(segment->srcStart + offset, left + done, right + done, n);
            } else {
                renderStretched(*segment, offset, left + done, right + done, n);
            }
            done += n;
        }
    }

private:
    struct Segment {
        int64_t outStart, outCount, srcStart, srcCount;
    };

    const Segment* segmentAt(int64_t p) const {
        for (const auto& s : m_segments) {
            if (p >= s.outStart && p < s.outStart + s.outCount) {
                return &s;
            }
        }
        return nullptr;
    }

    void renderStretched(const Segment& segment, int64_t offset, float* left, float* right, size_t count) {
        if (!m_stretcher || m_stretchSegment != &segment || m_stretchOut != offset) {
            // Start (or restart after a seek) at the source sample that lines up with this output sample.
            const double ratio =
                static_cast<double>(segment.outCount) / static_cast<double>(segment.srcCount);
            m_stretcher = std::make_unique<TimeStretcher>(kSampleRate, ratio);
            m_stretchSegment = &segment;
            m_stretchOut = offset;
            m_stretchIn = segment.srcStart + std::llround(static_cast<double>(offset) / ratio);
        }
        const int64_t srcEnd = segment.srcStart + segment.srcCount;
        size_t done = 0;
        while (done < count) {
            done += m_stretcher->pull(left + done, right + done, count - done);
            if (done == count) {
                break;
            }
            if (m_stretcher->isFinished()) {
                // The stretched source came out a little short: the segment keeps its length.
                std::fill(left + done, left + count, 0.0f);
                std::fill(right + done, right + count, 0.0f);
                done = count;
                break;
            }
            const auto want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(m_stretcher->samplesWanted()), srcEnd - m_stretchIn));
            if (want > 0) {
                m_inLeft.resize(want);
                m_inRight.resize(want);
                m_decoder.read(m_stretchIn, m_inLeft.data(), m_inRight.data(), want);
                m_stretcher->push(m_inLeft.data(), m_inRight.data(), want);
                m_stretchIn += static_cast<int64_t>(want);
            }
            if (m_stretchIn >= srcEnd) {
                m_stretcher->finish();
            }
        }
        m_stretchOut += static_cast<int64_t>(count);
    }

    AudioTrackDecoder m_decoder;
    std::vector<Segment> m_segments;
    std::unique_ptr<TimeStretcher> m_stretcher;
    const Segment* m_stretchSegment = nullptr;
    int64_t m_stretchOut = 0; // next output offset into the stretched segment
    int64_t m_stretchIn = 0;  // next source sample to feed
    std::vector<float> m_inLeft, m_inRight;
};

AudioMixGraph::AudioMixGraph(const EditedComposition& composition, const AudioMix& mix) {
    for (const auto& parameters : mix.inputParameters) {
        const CompositionTrack* track = composition.track(parameters.trackID);
        if (!track || track->kind != MediaKind::audio) {
            throw MediaError("The composition has no audio track " + std::to_string(parameters.trackID) +
                             ".");
        }
        m_tracks.push_back(std::make_unique<TrackRenderer>(*track));
    }
    m_length = samplesOf(composition.duration());
}

AudioMixGraph::~AudioMixGraph() = default;

void AudioMixGraph::seek(MediaTime compositionTime) {
    const int64_t p = compositionTime.isValid() ? std::llround(compositionTime.seconds() * kSampleRate) : 0;
    m_position = std::clamp<int64_t>(p, 0, m_length);
}

size_t AudioMixGraph::read(float* interleaved, size_t frames) {
    const auto n =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), m_length - m_position));
    if (n == 0) {
        return 0;
    }
    m_mixLeft.assign(n, 0.0f);
    m_mixRight.assign(n, 0.0f);
    m_trackLeft.resize(n);
    m_trackRight.resize(n);
    for (auto& track : m_tracks) {
        track->render(m_position, m_trackLeft.data(), m_trackRight.data(), n);
        for (size_t i = 0; i < n; ++i) {
            m_mixLeft[i] += m_trackLeft[i];
            m_mixRight[i] += m_trackRight[i];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = m_mixLeft[i];
        interleaved[2 * i + 1] = m_mixRight[i];
    }
    m_position += static_cast<int64_t>(n);
    return n;
}

} // namespace qv
