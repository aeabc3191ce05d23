#include "media/ImageDecoder.h"
#include "media/FfmpegHandles.h"

#include "media/LibraryLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qv {

namespace {

std::optional<AVCodecID> sniffCodec(std::span<const uint8_t> bytes) {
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

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The picture size in a JPEG's frame header, and whether the frame is coded with Huffman DCT (baseline,
// extended or progressive), the kinds the decoder can decode at a fraction of their size. None when the
// markers before the frame header do not read.
struct JpegFrame {
    PixelSize size;
    bool scalable = false;
};
std::optional<JpegFrame> jpegFrame(std::span<const uint8_t> bytes) {
    size_t i = 2; // after the start-of-image marker
    while (i + 1 < bytes.size()) {
        if (bytes[i] != 0xFF) {
            return std::nullopt;
        }
        const uint8_t marker = bytes[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || i + 1 >= bytes.size()) { // image end or scan first
            return std::nullopt;
        }
        const size_t length = (static_cast<size_t>(bytes[i]) << 8) | bytes[i + 1];
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            // length (2), sample precision (1), height (2), width (2)
            if (length < 7 || i + 7 > bytes.size()) {
                return std::nullopt;
            }
            JpegFrame frame;
            frame.size.height = (bytes[i + 3] << 8) | bytes[i + 4];
            frame.size.width = (bytes[i + 5] << 8) | bytes[i + 6];
            frame.scalable = marker <= 0xC2;
            return frame;
        }
        if (length < 2) {
            return std::nullopt;
        }
        i += length;
    }
    return std::nullopt;
}

// The picture size in a PNG's header (the IHDR chunk comes first); none when the file is too short.
std::optional<PixelSize> pngSize(std::span<const uint8_t> bytes) {
    if (bytes.size() < 24) {
        return std::nullopt;
    }
    auto word = [&](size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    const std::uint32_t width = word(16);
    const std::uint32_t height = word(20);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return std::nullopt;
    }
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

// How many times a JPEG of `size` can be halved while it still covers `cover` (at most three times, an
// eighth: what the DCT scaling of the decoder offers).
int halvingsThatCover(PixelSize size, const ImageCover& cover) {
    int halvings = 0;
    while (halvings < 3) {
        const int next = halvings + 1;
        const int width = (size.width + (1 << next) - 1) >> next;
        const int height = (size.height + (1 << next) - 1) >> next;
        if (width < cover.width || height < cover.height) {
            break;
        }
        halvings = next;
    }
    return halvings;
}

// The smallest size of a w × h picture that still covers `cover` when aspect-filled: the picture scaled by
// max(W / w, H / h), rounded up; never larger than the picture.
PixelSize coveringSize(PixelSize picture, const ImageCover& cover) {
    const double scale = std::max(static_cast<double>(cover.width) / picture.width,
                                  static_cast<double>(cover.height) / picture.height);
    if (!(scale < 1)) {
        return picture;
    }
    auto side = [&](int length, int least) {
        const double scaled = std::ceil(length * scale - 1e-6);
        return static_cast<int>(
            std::clamp(scaled, static_cast<double>(std::max(least, 1)), static_cast<double>(length)));
    };
    return {side(picture.width, cover.width), side(picture.height, cover.height)};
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

// Decodes the one picture in `packet`, at full size or halved `halvings` times by the decoder's DCT
// scaling. Returns FFmpeg's result; on success `frame` holds the picture.
int decodeFrame(const AVCodec* codec, const AVPacket* packet, int halvings, std::int64_t maxPixels,
                AvFramePtr& frame, const std::filesystem::path& path) {
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    frame.reset(av_frame_alloc());
    if (!context || !frame) {
        throw ImageDecodeError("Out of memory decoding " + quoted(path) + ".");
    }
    // The decoder weighs a picture by its rows rounded up to its memory alignment (64 pixels), so one
    // just within the limit would be refused: it is given room, and the picture's own size is checked
    // against the limit itself (from the header where the format allows, else once decoded).
    context->max_pixels = maxPixels > INT64_MAX / 2 ? INT64_MAX : maxPixels * 2;
    context->thread_count = 1;
    context->lowres = halvings;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw ImageDecodeError("The decoder for " + quoted(path) + " cannot be opened.");
    }
    int result = avcodec_send_packet(context.get(), packet);
    if (result >= 0) {
        avcodec_send_packet(context.get(), nullptr);
        result = avcodec_receive_frame(context.get(), frame.get());
    }
    if (result >= 0 && (frame->width <= 0 || frame->height <= 0)) {
        result = AVERROR_INVALIDDATA;
    }
    return result;
}

PixelBufferRef decode(const std::filesystem::path& path, const ImageDecodeLimits& limits,
                      const std::optional<ImageCover>& cover) {
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error) {
        throw ImageDecodeError("The image " + quoted(path) + " cannot be read: " + error.message() + ".");
    }
    if (fileSize > limits.maxFileBytes) {
        throw ImageDecodeError("The image " + quoted(path) + " is too large (" +
                               std::to_string(fileSize >> 20) + " MB).");
    }
    // Read straight into the decoder's packet: a large file is held once, not twice.
    AvPacketPtr packet(av_packet_alloc());
    if (!packet || fileSize > static_cast<std::uintmax_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(packet.get(), static_cast<int>(fileSize)) < 0) {
        throw ImageDecodeError("Out of memory decoding " + quoted(path) + ".");
    }
    {
        std::ifstream in(path, std::ios::binary);
        if (!in || !in.read(reinterpret_cast<char*>(packet->data), static_cast<std::streamsize>(fileSize))) {
            throw ImageDecodeError("The image " + quoted(path) + " cannot be read.");
        }
    }
    const std::span<const uint8_t> bytes(packet->data, static_cast<size_t>(fileSize));
    const auto codecId = sniffCodec(bytes);
    if (!codecId) {
        throw ImageDecodeError("The file " + quoted(path) + " is not an image of a known kind.");
    }
    routeLibraryLogs();
    const AVCodec* codec = avcodec_find_decoder(*codecId);
    if (!codec) {
        throw ImageDecodeError("No decoder for the image " + quoted(path) + ".");
    }
    if (*codecId == AV_CODEC_ID_PNG) {
        if (const auto size = pngSize(bytes);
            size && static_cast<int64_t>(size->width) * size->height > limits.maxPixels) {
            throw ImageDecodeError("The image " + quoted(path) + " has too many pixels (" +
                                   std::to_string(size->width) + "x" + std::to_string(size->height) + ").");
        }
    }
    // A JPEG larger than it is shown is decoded straight at a half, a quarter or an eighth of its size:
    // the decoder then works on fewer DCT coefficients and never holds the full picture.
    int halvings = 0;
    if (*codecId == AV_CODEC_ID_MJPEG && cover) {
        if (const auto jpeg = jpegFrame(bytes);
            jpeg && jpeg->scalable && jpeg->size.width > 0 && jpeg->size.height > 0) {
            if (static_cast<int64_t>(jpeg->size.width) * jpeg->size.height > limits.maxPixels) {
                throw ImageDecodeError("The image " + quoted(path) + " has too many pixels (" +
                                       std::to_string(jpeg->size.width) + "x" +
                                       std::to_string(jpeg->size.height) + ").");
            }
            halvings = std::min(halvingsThatCover(jpeg->size, *cover), static_cast<int>(codec->max_lowres));
        }
    }
    AvFramePtr frame;
    int result = decodeFrame(codec, packet.get(), halvings, limits.maxPixels, frame, path);
    if (result < 0 && halvings > 0) {
        // Some JPEG kinds refuse the scaled decode: the full picture then, scaled below.
        result = decodeFrame(codec, packet.get(), 0, limits.maxPixels, frame, path);
    }
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw ImageDecodeError("The image " + quoted(path) + " does not decode (" + text + ").");
    }
    packet.reset();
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
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool hasAlpha = descriptor && (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL));
    const PixelSize target = cover ? coveringSize({width, height}, *cover) : PixelSize{width, height};
    // An opaque picture is scaled in its conversion to BGRA; one with alpha is converted and
    // premultiplied at its size first, so that scaling mixes premultiplied colours.
    const PixelSize converted = hasAlpha ? PixelSize{width, height} : target;
    constexpr int kScaling = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    SwsContextPtr scaler(sws_getContext(width, height, format, converted.width, converted.height,
                                        AV_PIX_FMT_BGRA, kScaling, nullptr, nullptr, nullptr));
    if (!scaler) {
        throw ImageDecodeError("The pixels of " + quoted(path) + " cannot be converted.");
    }
    if (fullRange) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    auto out = std::make_shared<PixelBuffer>(converted.width, converted.height);
    {
        uint8_t* destination[4] = {out->data(), nullptr, nullptr, nullptr};
        const int destinationStride[4] = {static_cast<int>(out->stride()), 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, destination, destinationStride);
    }
    frame.reset();
    scaler.reset();
    if (!hasAlpha) {
        for (int y = 0; y < out->height(); ++y) {
            uint8_t* p = out->row(y);
            for (int x = 0; x < out->width(); ++x) {
                p[x * 4 + 3] = 255;
            }
        }
        return out;
    }
    premultiply(*out);
    if (target.width == converted.width && target.height == converted.height) {
        return out;
    }
    SwsContextPtr shrink(sws_getContext(converted.width, converted.height, AV_PIX_FMT_BGRA, target.width,
                                        target.height, AV_PIX_FMT_BGRA, kScaling, nullptr, nullptr, nullptr));
    if (!shrink) {
        throw ImageDecodeError("The pixels of " + quoted(path) + " cannot be converted.");
    }
    auto scaled = std::make_shared<PixelBuffer>(target.width, target.height);
    const uint8_t* source[4] = {out->data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(out->stride()), 0, 0, 0};
    uint8_t* destination[4] = {scaled->data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {static_cast<int>(scaled->stride()), 0, 0, 0};
    sws_scale(shrink.get(), source, sourceStride, 0, converted.height, destination, destinationStride);
    return scaled;
}

} // namespace

PixelBufferRef decodeImageFile(const std::filesystem::path& path, const ImageDecodeLimits& limits) {
    return decode(path, limits, std::nullopt);
}

PixelBufferRef decodeImageFileToCover(const std::filesystem::path& path, const ImageCover& cover,
                                      const ImageDecodeLimits& limits) {
    return decode(path, limits, ImageCover{std::max(cover.width, 1), std::max(cover.height, 1)});
}

} // namespace qv
