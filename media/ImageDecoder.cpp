#include "media/ImageDecoder.h"
#include "media/FfmpegHandles.h"

#include "media/LibraryLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

namespace {

std::optional<AVCodecID> sniffCodec(const std::vector<uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<uint8_t> magic, size_t at = 0) {
        if (bytes.size() < at + magic.size()) {
            return false;
        }
        return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (startsWith({0xFF, 0xD8, 0xFF})) {
        return AV_CODEC_ID_MJPEG;
    }
    if (startsWith({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return AV_CODEC_ID_PNG;
    }
    if (startsWith({'R', 'I', 'F', 'F'}) && startsWith({'W', 'E', 'B', 'P'}, 8)) {
        return AV_CODEC_ID_WEBP;
    }
    if (startsWith({'G', 'I', 'F', '8'})) {
        return AV_CODEC_ID_GIF;
    }
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42})) {
        return AV_CODEC_ID_TIFF;
    }
    if (startsWith({'B', 'M'})) {
        return AV_CODEC_ID_BMP;
    }
    return std::nullopt;
}

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

void premultiply(PixelBuffer& buffer) {
    for (int y = 0; y < buffer.height(); ++y) {
        uint8_t* p = buffer.row(y);
        for (int x = 0; x < buffer.width(); ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
            }
        }
    }
}

} // namespace

PixelBufferRef decodeImageFile(const std::filesystem::path& path, const ImageDecodeLimits& limits) {
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error) {
        throw ImageDecodeError("The image " + quoted(path) + " cannot be read: " + error.message() + ".");
    }
    if (fileSize > limits.maxFileBytes) {
        throw ImageDecodeError("The image " + quoted(path) + " is too large (" +
                               std::to_string(fileSize >> 20) + " MB).");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    {
        std::ifstream in(path, std::ios::binary);
        if (!in ||
            !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            throw ImageDecodeError("The image " + quoted(path) + " cannot be read.");
        }
    }
    const auto codecId = sniffCodec(bytes);
    if (!codecId) {
        throw ImageDecodeError("The file " + quoted(path) + " is not an image of a known kind.");
    }
    routeLibraryLogs();
    const AVCodec* codec = avcodec_find_decoder(*codecId);
    if (!codec) {
        throw ImageDecodeError("No decoder for the image " + quoted(path) + ".");
    }
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    if (!context || !packet || !frame) {
        throw ImageDecodeError("Out of memory decoding " + quoted(path) + ".");
    }
    context->max_pixels = limits.maxPixels;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw ImageDecodeError("The decoder for " + quoted(path) + " cannot be opened.");
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        throw ImageDecodeError("Out of memory decoding " + quoted(path) + ".");
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    bytes = {};
    int result = avcodec_send_packet(context.get(), packet.get());
    if (result >= 0) {
        avcodec_send_packet(context.get(), nullptr);
        result = avcodec_receive_frame(context.get(), frame.get());
    }
    if (result < 0 || frame->width <= 0 || frame->height <= 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw ImageDecodeError("The image " + quoted(path) + " does not decode (" + text + ").");
    }
    const int width = frame->width;
    const int height = frame->height;
    if (static_cast<int64_t>(width) * height > limits.maxPixels) {
        throw ImageDecodeError("The image " + quoted(path) + " has too many pixels (" +
                               std::to_string(width) + "x" + std::to_string(height) + ").");
    }
    auto format = static_cast<AVPixelFormat>(frame->format);
    // JPEG stores full-range BT.601 YCbCr. The old "j" formats say so implicitly (and make swscale warn);
    // take the plain format and state the range instead.
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        format = AV_PIX_FMT_YUV420P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ422P:
        format = AV_PIX_FMT_YUV422P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ444P:
        format = AV_PIX_FMT_YUV444P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ440P:
        format = AV_PIX_FMT_YUV440P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ411P:
        format = AV_PIX_FMT_YUV411P;
        fullRange = true;
        break;
    default:
        break;
    }
    SwsContextPtr scaler(sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                        nullptr));
    if (!scaler) {
        throw ImageDecodeError("The pixels of " + quoted(path) + " cannot be converted.");
    }
    if (fullRange) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    auto out = std::make_shared<PixelBuffer>(width, height);
    uint8_t* destination[4] = {out->data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {static_cast<int>(out->stride()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, destination, destinationStride);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool hasAlpha = descriptor && (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL));
    if (hasAlpha) {
        premultiply(*out);
    } else {
        for (int y = 0; y < height; ++y) {
            uint8_t* p = out->row(y);
            for (int x = 0; x < width; ++x) {
                p[x * 4 + 3] = 255;
            }
        }
    }
    return out;
}

} // namespace qv
