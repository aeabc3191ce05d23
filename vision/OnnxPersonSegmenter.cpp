#include "vision/OnnxPersonSegmenter.h"

#include "platform/PlatformError.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace qv {

namespace {

constexpr int kOpenDimension = 256;

// Just enough of the protocol-buffer wire format to find a model's declared input: varints and
// length-delimited fields, skipping everything else.
class WireReader {
public:
    WireReader(const uint8_t* begin, const uint8_t* end)
        : m_p(begin)
        , m_end(end) {}

    bool atEnd() const { return m_p >= m_end; }

    bool varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && m_p < m_end; shift += 7) {
            const uint8_t byte = *m_p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                return true;
            }
        }
        return false;
    }

    // The next field's number and wire type; false at the end or on damage.
    bool next(uint32_t& field, uint32_t& wireType) {
        uint64_t key = 0;
        if (atEnd() || !varint(key)) {
            return false;
        }
        field = static_cast<uint32_t>(key >> 3);
        wireType = static_cast<uint32_t>(key & 7);
        return field != 0;
    }

    bool bytes(WireReader& inner) {
        uint64_t length = 0;
        if (!varint(length) || length > static_cast<uint64_t>(m_end - m_p)) {
            return false;
        }
        inner = WireReader(m_p, m_p + length);
        m_p += length;
        return true;
    }

    bool skip(uint32_t wireType) {
        uint64_t ignored = 0;
        WireReader inner(nullptr, nullptr);
        switch (wireType) {
        case 0:
            return varint(ignored);
        case 1:
            return advance(8);
        case 2:
            return bytes(inner);
        case 5:
            return advance(4);
        default:
            return false;
        }
    }

    std::string text() const { return std::string(reinterpret_cast<const char*>(m_p), m_end - m_p); }

private:
    bool advance(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n) {
            return false;
        }
        m_p += n;
        return true;
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
};

// ValueInfoProto { name = 1; type = 2 } → TypeProto { tensor_type = 1 } → Tensor { shape = 2 } →
// TensorShapeProto { dim = 1 } → Dimension { dim_value = 1; dim_param = 2 }.
std::optional<OnnxPersonSegmenter::InputShape> parseValueInfo(WireReader info) {
    OnnxPersonSegmenter::InputShape shape;
    uint32_t field = 0;
    uint32_t wire = 0;
    WireReader inner(nullptr, nullptr);
    while (info.next(field, wire)) {
        if (wire == 2 && field == 1) {
            if (!info.bytes(inner)) {
                return std::nullopt;
            }
            shape.name = inner.text();
        } else if (wire == 2 && field == 2) {
            WireReader type(nullptr, nullptr);
            if (!info.bytes(type)) {
                return std::nullopt;
            }
            while (type.next(field, wire)) {
                WireReader tensor(nullptr, nullptr);
                if (!(wire == 2 && field == 1)) {
                    if (!type.skip(wire)) {
                        return std::nullopt;
                    }
                    continue;
                }
                if (!type.bytes(tensor)) {
                    return std::nullopt;
                }
                while (tensor.next(field, wire)) {
                    WireReader dims(nullptr, nullptr);
                    if (!(wire == 2 && field == 2)) {
                        if (!tensor.skip(wire)) {
                            return std::nullopt;
                        }
                        continue;
                    }
                    if (!tensor.bytes(dims)) {
                        return std::nullopt;
                    }
                    while (dims.next(field, wire)) {
                        WireReader dim(nullptr, nullptr);
                        if (!(wire == 2 && field == 1)) {
                            if (!dims.skip(wire)) {
                                return std::nullopt;
                            }
                            continue;
                        }
                        if (!dims.bytes(dim)) {
                            return std::nullopt;
                        }
                        int64_t value = 0;
                        while (dim.next(field, wire)) {
                            uint64_t v = 0;
                            if (wire == 0 && field == 1) {
                                if (!dim.varint(v)) {
                                    return std::nullopt;
                                }
                                value = static_cast<int64_t>(v);
                            } else if (!dim.skip(wire)) {
                                return std::nullopt;
                            }
                        }
                        shape.dims.push_back(value > 0 ? value : 0);
                    }
                }
            }
        } else if (!info.skip(wire)) {
            return std::nullopt;
        }
    }
    return shape;
}

float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

std::optional<OnnxPersonSegmenter::InputShape>
OnnxPersonSegmenter::readInputShape(const std::filesystem::path& model) {
    std::ifstream in(model, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WireReader file(data.data(), data.data() + data.size());
    uint32_t field = 0;
    uint32_t wire = 0;
    WireReader graph(nullptr, nullptr);
    bool haveGraph = false;
    while (file.next(field, wire)) {
        if (wire == 2 && field == 7) { // ModelProto.graph
            if (!file.bytes(graph)) {
                return std::nullopt;
            }
            haveGraph = true;
        } else if (!file.skip(wire)) {
            return std::nullopt;
        }
    }
    if (!haveGraph) {
        return std::nullopt;
    }
    // Older files list the stored weights among the inputs too: collect their names first.
    std::set<std::string> weights;
    std::vector<InputShape> inputs;
    while (graph.next(field, wire)) {
        WireReader inner(nullptr, nullptr);
        if (wire == 2 && field == 5) { // GraphProto.initializer → TensorProto.name = 8
            if (!graph.bytes(inner)) {
                return std::nullopt;
            }
            uint32_t f = 0;
            uint32_t w = 0;
            while (inner.next(f, w)) {
                WireReader name(nullptr, nullptr);
                if (w == 2 && f == 8) {
                    if (!inner.bytes(name)) {
                        break;
                    }
                    weights.insert(name.text());
                } else if (!inner.skip(w)) {
                    break;
                }
            }
        } else if (wire == 2 && field == 11) { // GraphProto.input
            if (!graph.bytes(inner)) {
                return std::nullopt;
            }
            if (auto shape = parseValueInfo(inner)) {
                inputs.push_back(std::move(*shape));
            }
        } else if (!graph.skip(wire)) {
            return std::nullopt;
        }
    }
    for (InputShape& input : inputs) {
        if (!weights.count(input.name)) {
            return std::move(input);
        }
    }
    return std::nullopt;
}

struct OnnxPersonSegmenter::Network {
    cv::dnn::Net net;
    std::string inputName;
    cv::Mat rgb;
    cv::Mat resized;
    cv::Mat scaled;
    cv::Mat blob;
};

OnnxPersonSegmenter::OnnxPersonSegmenter(const std::filesystem::path& model)
    : m_path(model)
    , m_network(std::make_unique<Network>()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) {
        throw PlatformError("There is no segmentation model at " + model.string() + ".");
    }
    const std::optional<InputShape> input = readInputShape(model);
    if (!input) {
        throw PlatformError("The segmentation model " + model.string() +
                            " is not an ONNX model with an input.");
    }
    const std::vector<int64_t>& d = input->dims;
    if (d.size() != 4 || !(d[1] == 3 || d[3] == 3)) {
        throw PlatformError("The segmentation model " + model.string() +
                            " does not take one RGB picture ([1, 3, H, W] or [1, H, W, 3]).");
    }
    m_channelsLast = d[1] != 3;
    const int64_t h = m_channelsLast ? d[1] : d[2];
    const int64_t w = m_channelsLast ? d[2] : d[3];
    m_inputHeight = h > 0 && h <= 4096 ? static_cast<int>(h) : kOpenDimension;
    m_inputWidth = w > 0 && w <= 4096 ? static_cast<int>(w) : kOpenDimension;
    m_network->inputName = input->name;
    try {
        m_network->net = cv::dnn::readNetFromONNX(model.string());
        m_network->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_network->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception& e) {
        throw PlatformError("OpenCV couldn't read the segmentation model " + model.string() + ": " + e.msg);
    }
    if (m_network->net.empty()) {
        throw PlatformError("OpenCV couldn't read the segmentation model " + model.string() + ".");
    }
    // One trial run, so a model OpenCV cannot run fails here and not frame after frame.
    PixelBuffer probe(m_inputWidth, m_inputHeight);
    probe.fill(128, 128, 128, 255);
    std::string failure;
    try {
        if (!run(probe)) {
            failure = "its output is no person map.";
        }
    } catch (const cv::Exception& e) {
        failure = e.msg;
    }
    if (!failure.empty()) {
        throw PlatformError("OpenCV couldn't run the segmentation model " + model.string() + ": " + failure);
    }
}

OnnxPersonSegmenter::~OnnxPersonSegmenter() = default;

std::string OnnxPersonSegmenter::description() const {
    return "ONNX model " + m_path.filename().string();
}

std::optional<PersonMask> OnnxPersonSegmenter::personMask(const PixelBuffer& frame, MediaTime) {
    try {
        return run(frame);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<PersonMask> OnnxPersonSegmenter::run(const PixelBuffer& frame) {
    Network& n = *m_network;
    const cv::Mat bgra(frame.height(), frame.width(), CV_8UC4, const_cast<uint8_t*>(frame.data()),
                       frame.stride());
    cv::resize(bgra, n.resized, cv::Size(m_inputWidth, m_inputHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(n.resized, n.rgb, cv::COLOR_BGRA2RGB);
    n.rgb.convertTo(n.scaled, CV_32F, 1.0 / 255.0);
    if (m_channelsLast) {
        const int shape[] = {1, m_inputHeight, m_inputWidth, 3};
        n.blob.create(4, shape, CV_32F);
        std::copy_n(n.scaled.ptr<float>(), static_cast<size_t>(m_inputWidth) * m_inputHeight * 3,
                    n.blob.ptr<float>());
    } else {
        n.blob = cv::dnn::blobFromImage(n.scaled);
    }
    n.net.setInput(n.blob, n.inputName);
    const cv::Mat out = n.net.forward();

    // Find the map's size, its class count and whether classes are the last dimension.
    std::vector<int> dims(out.size.p, out.size.p + out.dims);
    while (dims.size() > 2 && dims.front() == 1) {
        dims.erase(dims.begin());
    }
    int classes = 1;
    int h = 0;
    int w = 0;
    bool classesLast = false;
    if (dims.size() == 2) {
        h = dims[0];
        w = dims[1];
    } else if (dims.size() == 3 && (dims[0] == 1 || dims[0] == 2) && dims[2] > 2) {
        classes = dims[0];
        h = dims[1];
        w = dims[2];
    } else if (dims.size() == 3 && (dims[2] == 1 || dims[2] == 2)) {
        classes = dims[2];
        h = dims[0];
        w = dims[1];
        classesLast = true;
    } else {
        return std::nullopt;
    }
    if (h <= 0 || w <= 0 || out.type() != CV_32F) {
        return std::nullopt;
    }
    const float* values = out.ptr<float>();
    const size_t plane = static_cast<size_t>(h) * w;
    const auto at = [&](int c, size_t i) {
        return classesLast ? values[i * classes + c] : values[c * plane + i];
    };
    bool logits = false;
    if (classes == 1) {
        for (size_t i = 0; i < plane && !logits; ++i) {
            const float v = values[i];
            logits = v < 0.0f || v > 1.0f;
        }
    }
    PersonMask mask(w, h);
    for (size_t i = 0; i < plane; ++i) {
        float p = classes == 2 ? sigmoid(at(1, i) - at(0, i)) : at(0, i);
        if (classes == 1 && logits) {
            p = sigmoid(p);
        }
        if (!std::isfinite(p)) {
            return std::nullopt;
        }
        mask.pixels[i] = static_cast<uint8_t>(std::lround(std::clamp(p, 0.0f, 1.0f) * 255.0f));
    }
    return mask;
}

} // namespace qv
