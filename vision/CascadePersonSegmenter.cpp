#include "vision/CascadePersonSegmenter.h"

#include "platform/PlatformError.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace qv {

namespace {

// How far a detection may lie from a track's face, in face sizes, and still belong to it.
constexpr double kMatchDistance = 0.6;
// How much of the way to each new detection a tracked face moves: lower is steadier but slower.
constexpr double kSmoothing = 0.5;
constexpr int kHitsToShow = 2;
constexpr size_t kMaxTracks = 4;
// Overlapping hits a detection needs: 3 finds a real face in a webcam frame that 4 misses; the
// two-frame confirmation of the tracks keeps the extra noise out.
constexpr int kNeighbours = 3;

const char* const kFrontalFile = "lbpcascades/lbpcascade_frontalface.xml";
const char* const kProfileFile = "lbpcascades/lbpcascade_profileface.xml";

Rect normalised(const cv::Rect& r, int width, int height) {
    return Rect(static_cast<double>(r.x) / width, static_cast<double>(r.y) / height,
                static_cast<double>(r.width) / width, static_cast<double>(r.height) / height);
}

} // namespace

struct CascadePersonSegmenter::Detectors {
    cv::CascadeClassifier frontal;
    cv::CascadeClassifier profile;
    cv::Mat small;
    cv::Mat grey;
    cv::Mat mirrored;
};

std::filesystem::path CascadePersonSegmenter::defaultDataFolder() {
    for (const char* folder : {"/usr/share/opencv4", "/usr/local/share/opencv4"}) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(folder) / kFrontalFile, ec)) {
            return folder;
        }
    }
    return "/usr/share/opencv4";
}

CascadePersonSegmenter::CascadePersonSegmenter(const std::filesystem::path& dataFolder)
    : m_detectors(std::make_unique<Detectors>()) {
    const auto load = [&dataFolder](cv::CascadeClassifier& classifier, const char* file) {
        const std::filesystem::path path = dataFolder / file;
        bool loaded = false;
        try {
            loaded = classifier.load(path.string());
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (!loaded) {
            throw PlatformError("Couldn't load the face detector " + path.string() +
                                " (it comes with the package opencv-data).");
        }
    };
    load(m_detectors->frontal, kFrontalFile);
    load(m_detectors->profile, kProfileFile);
}

CascadePersonSegmenter::~CascadePersonSegmenter() = default;

std::string CascadePersonSegmenter::description() const {
    return "head-and-shoulders matte from face detection";
}

std::vector<Rect> CascadePersonSegmenter::detectFaces(const PixelBuffer& frame) {
    Detectors& d = *m_detectors;
    const cv::Mat bgra(frame.height(), frame.width(), CV_8UC4, const_cast<uint8_t*>(frame.data()),
                       frame.stride());
    const int width = std::min(kWorkingWidth, frame.width());
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(frame.height()) * width / frame.width())));
    cv::resize(bgra, d.small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::cvtColor(d.small, d.grey, cv::COLOR_BGRA2GRAY);
    cv::equalizeHist(d.grey, d.grey);

    std::vector<Rect> faces;
    std::vector<cv::Rect> found;
    d.frontal.detectMultiScale(d.grey, found, 1.1, kNeighbours, 0, cv::Size(24, 24));
    for (const cv::Rect& r : found) {
        faces.push_back(normalised(r, width, height));
    }
    if (!faces.empty()) {
        return faces;
    }
    // A head turned to the side: the profile detector knows left-facing heads, so the mirror image
    // finds the right-facing ones.
    d.profile.detectMultiScale(d.grey, found, 1.1, kNeighbours, 0, cv::Size(20, 34));
    for (const cv::Rect& r : found) {
        faces.push_back(normalised(r, width, height));
    }
    cv::flip(d.grey, d.mirrored, 1);
    d.profile.detectMultiScale(d.mirrored, found, 1.1, kNeighbours, 0, cv::Size(20, 34));
    for (const cv::Rect& r : found) {
        faces.push_back(normalised(cv::Rect(width - r.x - r.width, r.y, r.width, r.height), width, height));
    }
    return faces;
}

void CascadePersonSegmenter::updateTracks(const std::vector<Rect>& faces, double seconds) {
    // A clock that runs backwards means a new stream: forget the old people.
    if (std::any_of(m_tracks.begin(), m_tracks.end(),
                    [seconds](const Track& t) { return seconds < t.lastSeen; })) {
        m_tracks.clear();
    }
    std::vector<bool> matched(m_tracks.size(), false);
    for (const Rect& face : faces) {
        int best = -1;
        double bestDistance = 0;
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (matched[i]) {
                continue;
            }
            const Rect& t = m_tracks[i].face;
            const double dx = std::abs(face.midX() - t.midX()) / std::max(t.width(), face.width());
            const double dy = std::abs(face.midY() - t.midY()) / std::max(t.height(), face.height());
            const double distance = std::max(dx, dy);
            if (distance < kMatchDistance && (best < 0 || distance < bestDistance)) {
                best = static_cast<int>(i);
                bestDistance = distance;
            }
        }
        if (best < 0) {
            m_tracks.push_back({face, seconds, 1});
            matched.push_back(true);
            continue;
        }
        Track& t = m_tracks[static_cast<size_t>(best)];
        const auto follow = [](double from, double to) { return from + kSmoothing * (to - from); };
        t.face = Rect(follow(t.face.minX(), face.minX()), follow(t.face.minY(), face.minY()),
                      follow(t.face.width(), face.width()), follow(t.face.height(), face.height()));
        t.lastSeen = seconds;
        ++t.hits;
        matched[static_cast<size_t>(best)] = true;
    }
    std::erase_if(m_tracks, [seconds](const Track& t) { return seconds - t.lastSeen > kHoldSeconds; });
    if (m_tracks.size() > kMaxTracks) {
        // Keep the people seen most often (the steadiest detections).
        std::stable_sort(m_tracks.begin(), m_tracks.end(),
                         [](const Track& a, const Track& b) { return a.hits > b.hits; });
        m_tracks.resize(kMaxTracks);
    }
}

PersonMask CascadePersonSegmenter::drawMatte(int width, int height) const {
    PersonMask mask(width, height, 0);
    cv::Mat m(height, width, CV_8UC1, mask.pixels.data());
    double largest = 0;
    for (const Track& t : m_tracks) {
        if (t.hits < kHitsToShow) {
            continue;
        }
        const double fw = t.face.width() * width;
        const double fh = t.face.height() * height;
        const double s = (fw + fh) / 2; // face size in mask pixels
        const double cx = t.face.midX() * width;
        const double cy = t.face.midY() * height;
        largest = std::max(largest, s);
        const auto pt = [](double x, double y) {
            return cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        };
        const auto sz = [](double w, double h) {
            return cv::Size(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
        };
        const cv::Scalar white(255);
        // Head with hair: a little taller and wider than the detected face, reaching above it.
        cv::ellipse(m, pt(cx, cy - 0.15 * s), sz(0.78 * s, 0.98 * s), 0, 0, 360, white, cv::FILLED,
                    cv::LINE_AA);
        // Neck.
        cv::rectangle(m, pt(cx - 0.33 * s, cy), pt(cx + 0.33 * s, cy + 1.1 * s), white, cv::FILLED);
        // Shoulders: the upper half of a wide ellipse whose top meets the neck's base…
        cv::ellipse(m, pt(cx, cy + 1.6 * s), sz(1.75 * s, 0.6 * s), 0, 180, 360, white, cv::FILLED,
                    cv::LINE_AA);
        // …widening into a torso down to the bottom of the frame.
        cv::rectangle(m, pt(cx - 1.75 * s, cy + 1.6 * s), pt(cx + 1.75 * s, height), white, cv::FILLED);
    }
    if (largest > 0) {
        // The shape is a guess at the outline: a soft edge hides how far it is off.
        const double sigma = std::max(1.0, 0.1 * largest);
        cv::GaussianBlur(m, m, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    }
    return mask;
}

std::optional<PersonMask> CascadePersonSegmenter::personMask(const PixelBuffer& frame, MediaTime time) {
    if (frame.width() <= 0 || frame.height() <= 0) {
        return std::nullopt;
    }
    try {
        const double seconds = time.isValid() ? time.seconds() : 0.0;
        // Detection is the expensive part: run it at most `kDetectionRate` times a second and let the
        // tracks stand in between (a clock that runs backwards starts over).
        if (!m_lastDetection || seconds < *m_lastDetection ||
            seconds - *m_lastDetection >= 1.0 / kDetectionRate - 1e-6) {
            m_lastDetection = seconds;
            updateTracks(detectFaces(frame), seconds);
        }
        const int width = std::min(kWorkingWidth, frame.width());
        const int height = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(frame.height()) * width / frame.width())));
        return drawMatte(width, height);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace qv
