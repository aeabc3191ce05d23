#include "platform/PlatformError.h"
#include "vision/OnnxPersonSegmenter.h"
#include "vision/PersonSegmenter.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qv {

using ::testing::HasSubstr;

namespace {

// A protocol-buffer message written field by field: enough to make tiny ONNX models in the test.
class Message {
public:
    Message& varint(uint32_t field, uint64_t value) {
        key(field, 0);
        putVarint(value);
        return *this;
    }
    Message& bytes(uint32_t field, const std::string& value) {
        key(field, 2);
        putVarint(value.size());
        m_data += value;
        return *this;
    }
    Message& message(uint32_t field, const Message& value) { return bytes(field, value.m_data); }
    const std::string& data() const { return m_data; }

private:
    void key(uint32_t field, uint32_t wire) { putVarint((static_cast<uint64_t>(field) << 3) | wire); }
    void putVarint(uint64_t v) {
        while (v >= 0x80) {
            m_data += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        m_data += static_cast<char>(v);
    }
    std::string m_data;
};

// ValueInfoProto of a float tensor.
Message tensorInfo(const std::string& name, const std::vector<int64_t>& dims) {
    Message shape;
    for (int64_t d : dims) {
        shape.message(1, Message().varint(1, static_cast<uint64_t>(d)));
    }
    Message tensor;
    tensor.varint(1, 1).message(2, shape); // elem_type FLOAT
    return Message().bytes(1, name).message(2, Message().message(1, tensor));
}

// TensorProto of float weights.
Message initializer(const std::string& name, const std::vector<int64_t>& dims,
                    const std::vector<float>& values) {
    Message t;
    for (int64_t d : dims) {
        t.varint(1, static_cast<uint64_t>(d));
    }
    std::string raw(values.size() * sizeof(float), '\0');
    std::memcpy(raw.data(), values.data(), raw.size());
    t.varint(2, 1).bytes(8, name).bytes(9, raw);
    return t;
}

Message node(const std::string& op, const std::vector<std::string>& inputs, const std::string& output) {
    Message n;
    for (const std::string& in : inputs) {
        n.bytes(1, in);
    }
    n.bytes(2, output).bytes(3, op + "_" + output).bytes(4, op);
    return n;
}

struct ModelSpec {
    bool channelsLast = false;
    int classes = 1;
    float gain = 1; // person value = gain·R + bias (a logit when outside 0…1)
    float bias = 0;
    bool weightsListedAsInputs = false;
};

// A model whose person map is a 1×1 convolution of the red channel: left-red pictures give a person on
// the left.
void writeModel(const std::filesystem::path& path, const ModelSpec& spec, int size = 64) {
    Message graph;
    std::string convInput = "image";
    if (spec.channelsLast) {
        Message perm = Message().bytes(1, "perm");
        for (int p : {0, 3, 1, 2}) {
            perm.varint(8, static_cast<uint64_t>(p));
        }
        perm.varint(20, 7); // INTS
        graph.message(1, node("Transpose", {"image"}, "nchw").message(5, perm));
        convInput = "nchw";
    }
    std::vector<float> weights;
    std::vector<float> biases;
    if (spec.classes == 2) {
        weights = {0, 0, 0, spec.gain, 0, 0};
        biases = {0, spec.bias};
    } else {
        weights = {spec.gain, 0, 0};
        biases = {spec.bias};
    }
    const int64_t k = spec.classes;
    // OpenCV 4.6 wants the kernel shape spelled out rather than read from the weights.
    Message kernel = Message().bytes(1, "kernel_shape").varint(8, 1).varint(8, 1).varint(20, 7);
    graph.message(1, node("Conv", {convInput, "w", "b"}, "mask").message(5, kernel));
    graph.bytes(2, "tiny");
    graph.message(5, initializer("w", {k, 3, 1, 1}, weights));
    graph.message(5, initializer("b", {k}, biases));
    if (spec.weightsListedAsInputs) {
        graph.message(11, tensorInfo("w", {k, 3, 1, 1}));
    }
    graph.message(11, tensorInfo("image", spec.channelsLast ? std::vector<int64_t>{1, size, size, 3}
                                                            : std::vector<int64_t>{1, 3, size, size}));
    graph.message(12, tensorInfo("mask", {1, k, size, size}));
    Message model;
    model.varint(1, 7).message(8, Message().bytes(1, "").varint(2, 11)).message(7, graph);
    std::ofstream(path, std::ios::binary) << model.data();
}

void paintLeftRed(PixelBuffer& p) {
    p.fill(0, 0, 0, 255);
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width() / 2; ++x) {
            p.row(y)[4 * x + 2] = 255;
        }
    }
}

} // namespace

TEST(OnnxPersonSegmenter, ReadsTheModelsInputAndTurnsItsOutputIntoAMask) {
    test::TemporaryFolder folder("qv-onnx");
    struct Case {
        const char* what;
        ModelSpec spec;
        int personValue; // the mask on the red (person) side; the other side is 255 minus this
    };
    const Case cases[] = {
        {"probability map, NCHW", {}, 255},
        {"probability map, NHWC input", {.channelsLast = true}, 255},
        {"logits", {.gain = 8, .bias = -4}, 250},
        {"two classes, the last is the person", {.classes = 2, .gain = 8, .bias = -4}, 250},
        {"weights also listed as inputs (older files)", {.weightsListedAsInputs = true}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path model = folder.path() / "model.onnx";
        std::filesystem::remove(model);
        writeModel(model, c.spec, 64);
        const auto input = OnnxPersonSegmenter::readInputShape(model);
        ASSERT_TRUE(input.has_value());
        EXPECT_EQ(input->name, "image");

        OnnxPersonSegmenter segmenter(model);
        EXPECT_EQ(segmenter.inputWidth(), 64);
        EXPECT_EQ(segmenter.inputHeight(), 64);
        EXPECT_EQ(segmenter.isChannelsLast(), c.spec.channelsLast);
        EXPECT_EQ(segmenter.description(), "ONNX model model.onnx");
        // A 16:9 frame is squeezed into the model's square; the mask keeps the model's size.
        PixelBuffer frame(320, 180);
        paintLeftRed(frame);
        const std::optional<PersonMask> mask = segmenter.personMask(frame, MediaTime::fromSeconds(0));
        ASSERT_TRUE(mask.has_value());
        ASSERT_EQ(mask->width, 64);
        ASSERT_EQ(mask->height, 64);
        EXPECT_NEAR(mask->row(32)[5], c.personValue, 2);
        EXPECT_NEAR(mask->row(32)[58], 255 - c.personValue, 2);
    }
}

TEST(OnnxPersonSegmenter, RefusesWhatIsNoUsableModel) {
    test::TemporaryFolder folder("qv-onnx");
    const std::filesystem::path junk = folder.path() / "junk.onnx";
    test::writeTextFile(junk, "this is no model");
    const std::filesystem::path grey = folder.path() / "grey.onnx";
    {
        // One channel in: not an RGB picture.
        Message graph;
        graph.message(1, node("Relu", {"image"}, "mask"));
        graph.message(11, tensorInfo("image", {1, 1, 64, 64}));
        graph.message(12, tensorInfo("mask", {1, 1, 64, 64}));
        Message model;
        model.varint(1, 7).message(8, Message().bytes(1, "").varint(2, 11)).message(7, graph);
        std::ofstream(grey, std::ios::binary) << model.data();
    }
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {folder.path() / "missing.onnx",
         "There is no segmentation model at " + (folder.path() / "missing.onnx").string()},
        {junk, "is not an ONNX model with an input"},
        {grey, "does not take one RGB picture"},
    };
    for (const Case& c : cases) {
        try {
            makePersonSegmenter({c.path});
            ADD_FAILURE() << c.path << " loaded";
        } catch (const PlatformError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

} // namespace qv
