#pragma once

#include "v4l2/CameraSource.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A V4L2 video-capture device (/dev/videoN) read through memory-mapped streaming buffers. The mode is
// chosen with `chooseCameraFormat` among the MJPEG and YUYV modes the device lists; MJPEG frames are
// decoded with libjpeg-turbo (which supplies the standard Huffman tables that many webcams leave out),
// YUYV frames converted with libyuv (BT.601, limited range, as UVC cameras deliver it). Frames carry the
// driver's monotonic capture time when it gives one, else the time they were dequeued.
class V4l2CameraSource final : public CameraSource {
public:
    // Opens the device and sets its mode. Throws PlatformError when there is no such device, it may not
    // be opened, it is no video-capture device, or it offers neither MJPEG nor YUYV.
    explicit V4l2CameraSource(std::filesystem::path device);
    ~V4l2CameraSource() override;

    std::string name() const override { return m_name; }
    CameraFormat format() const override { return m_format; }

    void startStreaming() override;
    std::optional<CameraFrame> readFrame() override;
    void interrupt() override;
    void stopStreaming() override;

    // The modes the device lists (MJPEG and YUYV only), for diagnostics.
    const std::vector<CameraFormatOption>& offeredFormats() const { return m_offered; }

private:
    struct Mapping {
        void* start = nullptr;
        size_t length = 0;
    };

    void enumerateFormats();
    void applyFormat(const CameraFormatOption& option);
    void unmapBuffers();
    bool convert(const uint8_t* data, size_t size, PixelBuffer& out);

    std::filesystem::path m_path;
    std::string m_name;
    int m_fd = -1;
    int m_wakeFd = -1; // eventfd that interrupts the poll
    std::vector<CameraFormatOption> m_offered;
    CameraFormat m_format;
    size_t m_bytesPerLine = 0;
    std::vector<Mapping> m_buffers;
    bool m_streaming = false;
    void* m_jpeg = nullptr; // tjhandle
    std::unique_ptr<PixelBufferPool> m_pool;
};

} // namespace qv
