#include "media/PngWriter.h"

#include "platform/PlatformError.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace qv {

namespace {

// libpng reports errors through longjmp; the message is kept for the exception thrown afterwards.
struct PngFailure {
    std::jmp_buf jump;
    char message[256] = {};
};

void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Everything that needs cleaning up lives outside the setjmp frame, so the longjmp skips no destructor.
bool encode(std::FILE* file, int width, int height, const std::uint8_t* pixels, PngFailure& failure,
            png_structp& png, png_infop& info, std::vector<png_bytep>& rows) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width * 4);
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void writePngRgba(const std::filesystem::path& path, int width, int height,
                  std::span<const std::uint8_t> rgba) {
    if (width <= 0 || height <= 0) {
        throw PlatformError("Cannot write an empty image to " + path.string() + ".");
    }
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw PlatformError("The pixels do not match the image size for " + path.string() + ".");
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw PlatformError("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    bool ok = info != nullptr && encode(file, width, height, rgba.data(), failure, png, info, rows);
    if (png != nullptr) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
    const bool flushed = std::fflush(file) == 0;
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    ok = ok && flushed && closed;
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        const std::string reason = failure.message[0] != '\0' ? failure.message : std::strerror(savedErrno);
        throw PlatformError("Cannot write " + path.string() + ": " + reason);
    }
}

} // namespace qv
