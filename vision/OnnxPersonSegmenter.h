#pragma once

#include "vision/PersonSegmenter.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A person-segmentation network in ONNX form, run with OpenCV's DNN module on the CPU.
//
// What it expects of the model: one image input of shape [1, 3, H, W] (NCHW) or [1, H, W, 3] (NHWC),
// read from the file (dimensions the file leaves open count as 256); RGB values scaled to 0…1; one
// output holding a person map of shape [1, 1, h, w], [1, h, w, 1] or [1, h, w] (a probability, or a
// logit when values fall outside 0…1), or two classes [1, 2, h, w] / [1, h, w, 2] of which the last is
// the person. The map becomes the mask at its own size.
class OnnxPersonSegmenter final : public PersonSegmenter {
public:
    // The input of a model as declared in the file.
    struct InputShape {
        std::string name;
        std::vector<int64_t> dims; // 0 for an open dimension
    };
    // Reads the first graph input that is not a stored weight. Nothing when the file is no ONNX model.
    static std::optional<InputShape> readInputShape(const std::filesystem::path& model);

    // Throws PlatformError when the file is missing or OpenCV cannot read or run the model.
    explicit OnnxPersonSegmenter(const std::filesystem::path& model);
    ~OnnxPersonSegmenter() override;

    std::string description() const override;
    std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime time) override;

    int inputWidth() const { return m_inputWidth; }
    int inputHeight() const { return m_inputHeight; }
    bool isChannelsLast() const { return m_channelsLast; }

private:
    struct Network;

    std::optional<PersonMask> run(const PixelBuffer& frame);

    std::filesystem::path m_path;
    std::unique_ptr<Network> m_network;
    int m_inputWidth = 256;
    int m_inputHeight = 256;
    bool m_channelsLast = false;
};

} // namespace qv
