#pragma once

#include "vision/PersonSegmenter.h"

#include "model/Geometry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// The built-in person matte, made without a segmentation model (none that OpenCV 4.6 reads ships with
// Debian 12). It does not find the person's outline: it finds faces and draws a head-and-shoulders
// shape under each one.
//
// At most 15 times a second (by frame time; frames in between reuse the tracks): the frame is shrunk to 320
// pixels wide, turned grey and histogram-equalised; OpenCV's LBP frontal-face detector runs on it and, when
// that finds nothing, the LBP profile-face detector on the picture and on its mirror image (it knows only one
// side). Faces smaller than about 1/7 of the frame's height are not found. Detections are matched to tracked
// people; a tracked face box follows its detections smoothly (exponential smoothing), appears once it was
// seen in two frames, and is held for up to `kHoldSeconds` after its last detection, so a missed frame or a
// turned head does not make the person flicker into the blur. Each shown person is drawn into the mask as a
// head ellipse a little larger than the face (for hair), a neck, and rounded shoulders about 3.5 faces wide
// that continue as a torso to the bottom of the frame, with a soft edge (a Gaussian of a tenth of the face
// size). With nobody tracked the mask is empty (0 everywhere).
class CascadePersonSegmenter final : public PersonSegmenter {
public:
    static constexpr double kHoldSeconds = 1.0;
    static constexpr int kWorkingWidth = 320;
    static constexpr double kDetectionRate = 15;

    // A tracked face in normalised frame units (0…1 across and down the frame).
    struct Track {
        Rect face;
        double lastSeen = 0;
        int hits = 0;
    };

    // The folder of OpenCV's data files ("haarcascades", "lbpcascades"): the first of
    // /usr/share/opencv4 and /usr/local/share/opencv4 that has them.
    static std::filesystem::path defaultDataFolder();

    // Throws PlatformError when a detector file is missing or unreadable.
    explicit CascadePersonSegmenter(const std::filesystem::path& dataFolder = defaultDataFolder());
    ~CascadePersonSegmenter() override;

    std::string description() const override;
    std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime time) override;

    // The steps of `personMask`, for tests. Face boxes found in `frame`, in normalised frame units.
    std::vector<Rect> detectFaces(const PixelBuffer& frame);
    // Folds one frame's detections at `seconds` into the tracks.
    void updateTracks(const std::vector<Rect>& faces, double seconds);
    const std::vector<Track>& tracks() const { return m_tracks; }
    // The matte of the shown tracks at a size with the frame's aspect.
    PersonMask drawMatte(int width, int height) const;

private:
    struct Detectors;

    std::unique_ptr<Detectors> m_detectors;
    std::vector<Track> m_tracks;
    std::optional<double> m_lastDetection;
};

} // namespace qv
