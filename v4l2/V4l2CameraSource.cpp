#include "v4l2/V4l2CameraSource.h"

#include "platform/HostClock.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libyuv/convert_argb.h>
#include <turbojpeg.h>

namespace qv {

namespace {

constexpr unsigned kBufferCount = 4;
// A poll that sees no frame for this long just polls again: a camera may pause (exposure change,
// privacy shutter) without having failed.
constexpr int kPollMilliseconds = 1000;

int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

std::string errnoText(int code) {
    return std::strerror(code);
}

std::optional<CameraPixelFormat> ourFormat(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return CameraPixelFormat::MJPEG;
    case V4L2_PIX_FMT_YUYV:
        return CameraPixelFormat::YUYV;
    default:
        return std::nullopt;
    }
}

double rateOf(const v4l2_fract& interval) {
    if (interval.numerator == 0 || interval.denominator == 0) {
        return 0;
    }
    return static_cast<double>(interval.denominator) / interval.numerator;
}

} // namespace

V4l2CameraSource::V4l2CameraSource(std::filesystem::path device)
    : m_path(std::move(device)) {
    const std::string path = m_path.string();
    m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENXIO || e == ENODEV) {
            throw PlatformError("There is no camera at " + path + ".");
        }
        if (e == EACCES || e == EPERM) {
            throw PlatformError("Quorvane may not open the camera " + path +
                                " (permission denied; the user needs to be in the \"video\" group).");
        }
        if (e == EBUSY) {
            throw PlatformError("The camera " + path + " is in use by another program.");
        }
        throw PlatformError("Couldn't open the camera " + path + ": " + errnoText(e) + ".");
    }
    try {
        v4l2_capability cap{};
        if (xioctl(m_fd, VIDIOC_QUERYCAP, &cap) < 0) {
            throw PlatformError(path + " is not a camera (it is no V4L2 device).");
        }
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        m_name = reinterpret_cast<const char*>(cap.card);
        if (m_name.empty()) {
            m_name = path;
        }
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
            throw PlatformError(path + " (" + m_name + ") is not a video capture device.");
        }
        if (!(caps & V4L2_CAP_STREAMING)) {
            throw PlatformError("The camera " + m_name + " (" + path + ") does not support streaming.");
        }
        enumerateFormats();
        const std::optional<CameraFormatOption> choice = chooseCameraFormat(m_offered);
        if (!choice) {
            throw PlatformError("The camera " + m_name + " (" + path +
                                ") offers neither MJPEG nor YUYV pictures, which are what Quorvane reads.");
        }
        applyFormat(*choice);
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_jpeg = tjInitDecompress();
        if (m_wakeFd < 0 || !m_jpeg) {
            throw PlatformError("Couldn't set up the camera " + m_name + ": out of resources.");
        }
        m_pool = std::make_unique<PixelBufferPool>(m_format.width, m_format.height, 6);
    } catch (...) {
        if (m_jpeg) {
            tjDestroy(m_jpeg);
        }
        if (m_wakeFd >= 0) {
            ::close(m_wakeFd);
        }
        ::close(m_fd);
        throw;
    }
}

V4l2CameraSource::~V4l2CameraSource() {
    stopStreaming();
    if (m_jpeg) {
        tjDestroy(m_jpeg);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void V4l2CameraSource::enumerateFormats() {
    const std::pair<int, int> standardSizes[] = {{1280, 720}, {1920, 1080}, {640, 480}};
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_ENUM_FMT, &desc) < 0) {
            break;
        }
        const std::optional<CameraPixelFormat> format = ourFormat(desc.pixelformat);
        if (!format) {
            continue;
        }
        std::vector<std::pair<int, int>> sizes;
        for (uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
                continue;
            }
            // A range: offer the standard sizes that lie on it, and its largest size.
            const v4l2_frmsize_stepwise& r = size.stepwise;
            const auto fits = [&r](int w, int h) {
                const auto on = [](uint32_t v, uint32_t lo, uint32_t hi, uint32_t step) {
                    return v >= lo && v <= hi && (step == 0 || (v - lo) % step == 0);
                };
                return on(w, r.min_width, r.max_width, r.step_width) &&
                       on(h, r.min_height, r.max_height, r.step_height);
            };
            for (const auto& [w, h] : standardSizes) {
                if (fits(w, h)) {
                    sizes.emplace_back(w, h);
                }
            }
            sizes.emplace_back(r.max_width, r.max_height);
            break;
        }
        if (sizes.empty()) {
            // The driver lists no sizes: offer the one it is set to.
            v4l2_format current{};
            current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(m_fd, VIDIOC_G_FMT, &current) == 0) {
                sizes.emplace_back(current.fmt.pix.width, current.fmt.pix.height);
            }
        }
        for (const auto& [w, h] : sizes) {
            double best = 0;
            for (uint32_t k = 0;; ++k) {
                v4l2_frmivalenum ival{};
                ival.index = k;
                ival.pixel_format = desc.pixelformat;
                ival.width = w;
                ival.height = h;
                if (xioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) < 0) {
                    break;
                }
                if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    best = std::max(best, rateOf(ival.discrete));
                } else {
                    best = std::max(best, rateOf(ival.stepwise.min)); // shortest interval
                    break;
                }
            }
            m_offered.push_back({*format, w, h, best});
        }
    }
}

void V4l2CameraSource::applyFormat(const CameraFormatOption& option) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = option.width;
    fmt.fmt.pix.height = option.height;
    fmt.fmt.pix.pixelformat =
        option.pixelFormat == CameraPixelFormat::MJPEG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0) {
        const int e = errno;
        if (e == EBUSY) {
            throw PlatformError("The camera " + m_name + " is in use by another program.");
        }
        throw PlatformError("The camera " + m_name + " refused the mode " +
                            cameraPixelFormatName(option.pixelFormat) + " " + std::to_string(option.width) +
                            "×" + std::to_string(option.height) + ": " + errnoText(e) + ".");
    }
    const std::optional<CameraPixelFormat> got = ourFormat(fmt.fmt.pix.pixelformat);
    if (!got || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
        throw PlatformError("The camera " + m_name + " switched to a picture format Quorvane cannot read.");
    }
    m_format.pixelFormat = *got;
    m_format.width = static_cast<int>(fmt.fmt.pix.width);
    m_format.height = static_cast<int>(fmt.fmt.pix.height);
    m_bytesPerLine = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : fmt.fmt.pix.width * 2;
    m_format.frameRate = option.maxFrameRate;

    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) &&
        option.maxFrameRate > 0) {
        // Ask for the fastest rate of the mode; 30000/1001-style rates round to the nearest whole frame.
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(std::lround(option.maxFrameRate));
        if (xioctl(m_fd, VIDIOC_S_PARM, &parm) == 0) {
            const double rate = rateOf(parm.parm.capture.timeperframe);
            if (rate > 0) {
                m_format.frameRate = rate;
            }
        }
    }
}

void V4l2CameraSource::startStreaming() {
    if (m_streaming) {
        return;
    }
    uint64_t drained = 0;
    while (::read(m_wakeFd, &drained, sizeof drained) > 0) {
    }
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
        const int e = req.count == 0 ? ENOMEM : errno;
        throw PlatformError(e == EBUSY ? "The camera " + m_name + " is in use by another program."
                                       : "The camera " + m_name + " couldn't start: " + errnoText(e) + ".");
    }
    try {
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) < 0) {
                throw PlatformError("The camera " + m_name + " couldn't start: " + errnoText(errno) + ".");
            }
            void* start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
            if (start == MAP_FAILED) {
                throw PlatformError("The camera " + m_name + " couldn't start: " + errnoText(errno) + ".");
            }
            m_buffers.push_back({start, buf.length});
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) < 0) {
                throw PlatformError("The camera " + m_name + " couldn't start: " + errnoText(errno) + ".");
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
            const int e = errno;
            throw PlatformError(e == EBUSY || e == ENOSPC
                                    ? "The camera " + m_name +
                                          " is busy (in use, or the USB bus has no room for it)."
                                    : "The camera " + m_name + " couldn't start: " + errnoText(e) + ".");
        }
    } catch (...) {
        unmapBuffers();
        throw;
    }
    m_streaming = true;
}

std::optional<CameraFrame> V4l2CameraSource::readFrame() {
    if (!m_streaming) {
        return std::nullopt;
    }
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kPollMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PlatformError("The camera " + m_name + " failed: " + errnoText(errno) + ".");
        }
        if (fds[1].revents & POLLIN) {
            return std::nullopt;
        }
        if (ready == 0) {
            continue;
        }
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &buf) < 0) {
            const int e = errno;
            if (e == EAGAIN) {
                continue;
            }
            if (e == ENODEV || e == EIO) {
                throw PlatformError("The camera " + m_name + " was disconnected.");
            }
            throw PlatformError("The camera " + m_name + " failed: " + errnoText(e) + ".");
        }
        const MediaTime now = HostClock::now();
        std::optional<CameraFrame> frame;
        if (!(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.bytesused > 0 && buf.index < m_buffers.size()) {
            PixelBufferRef pixels = m_pool->acquire();
            const auto* data = static_cast<const uint8_t*>(m_buffers[buf.index].start);
            if (convert(data, std::min<size_t>(buf.bytesused, m_buffers[buf.index].length), *pixels)) {
                MediaTime stamp = now;
                if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
                    (buf.timestamp.tv_sec != 0 || buf.timestamp.tv_usec != 0)) {
                    stamp = MediaTime::fromNanoseconds(static_cast<int64_t>(buf.timestamp.tv_sec) *
                                                           1'000'000'000 +
                                                       static_cast<int64_t>(buf.timestamp.tv_usec) * 1000);
                }
                frame = CameraFrame{std::move(pixels), stamp};
            }
        }
        if (xioctl(m_fd, VIDIOC_QBUF, &buf) < 0 && (errno == ENODEV || errno == EIO)) {
            throw PlatformError("The camera " + m_name + " was disconnected.");
        }
        if (frame) {
            return frame;
        }
        // A damaged or empty frame: wait for the next one.
    }
}

bool V4l2CameraSource::convert(const uint8_t* data, size_t size, PixelBuffer& out) {
    const int w = m_format.width;
    const int h = m_format.height;
    if (m_format.pixelFormat == CameraPixelFormat::YUYV) {
        if (size < m_bytesPerLine * static_cast<size_t>(h)) {
            return false;
        }
        return libyuv::YUY2ToARGB(data, static_cast<int>(m_bytesPerLine), out.data(),
                                  static_cast<int>(out.stride()), w, h) == 0;
    }
    int jw = 0;
    int jh = 0;
    int subsampling = 0;
    int colorspace = 0;
    auto* handle = static_cast<tjhandle>(m_jpeg);
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &jw, &jh, &subsampling,
                            &colorspace) != 0 ||
        jw != w || jh != h) {
        return false;
    }
    // A warning (a truncated or slightly damaged frame) still leaves a usable picture.
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), out.data(), w,
                      static_cast<int>(out.stride()), h, TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL) {
        return false;
    }
    return true;
}

void V4l2CameraSource::interrupt() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void V4l2CameraSource::unmapBuffers() {
    for (const Mapping& m : m_buffers) {
        ::munmap(m.start, m.length);
    }
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    xioctl(m_fd, VIDIOC_REQBUFS, &req);
}

void V4l2CameraSource::stopStreaming() {
    if (!m_streaming) {
        return;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    unmapBuffers();
    m_streaming = false;
}

} // namespace qv
