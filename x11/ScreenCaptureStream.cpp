#include "x11/ScreenCaptureStream.h"

#include "media/ColorConversion.h"
#include "platform/HostClock.h"
#include "platform/PlatformError.h"
#include "x11/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <vector>

namespace qv {

namespace {

bool requestFailed(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(conn, cookie);
    if (error) {
        std::free(error);
        return true;
    }
    return false;
}

// A frame waits on the output queue at most this deep before the stream skips grabs.
constexpr int kMaxFramesInFlight = 6;

struct IntRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const IntRect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    IntRect united(const IntRect& o) const {
        const int left = std::min(x, o.x), top = std::min(y, o.y);
        return {left, top, std::max(x + width, o.x + o.width) - left,
                std::max(y + height, o.y + o.height) - top};
    }
    IntRect intersected(const IntRect& o) const {
        const int left = std::max(x, o.x), top = std::max(y, o.y);
        return {left, top, std::max(0, std::min(x + width, o.x + o.width) - left),
                std::max(0, std::min(y + height, o.y + o.height) - top)};
    }
};

int64_t areaOf(const IntRect& r) {
    return int64_t(r.width) * r.height;
}

// A damage-only grab asks the X server for at most this many rectangles (each a request and a reply of
// its own), so many small changes are merged into a few boxes first.
constexpr size_t kMaxGrabRects = 8;
// Joining two boxes that wastes no more than this many pixels is always worth one request less.
constexpr int64_t kFreeMergePixels = 4096;
// Above this share of the frame one whole grab, straight into the frame, is cheaper than the X server
// copying the parts out and us copying them into place.
constexpr double kWholeGrabShare = 0.5;
// How many complete frames back a kept frame can be brought up to date from the damage recorded since.
constexpr size_t kDamageHistory = 16;

// Few boxes covering every rectangle: first one box per cell of an 8 x 8 grid over them when there are
// many (text drawn glyph by glyph), then, pair by pair, the two whose joint box adds the least area
// they did not cover, while there are more than `maxCount` or the join is (nearly) free.
std::vector<IntRect> mergeRects(std::vector<IntRect> rects, size_t maxCount) {
    std::erase_if(rects, [](const IntRect& r) { return r.width <= 0 || r.height <= 0; });
    if (rects.size() > 64) {
        IntRect all = rects.front();
        for (const auto& r : rects) {
            all = all.united(r);
        }
        std::vector<std::optional<IntRect>> cells(64);
        for (const auto& r : rects) {
            const int64_t cx = (int64_t(r.x - all.x) * 8) / all.width;
            const int64_t cy = (int64_t(r.y - all.y) * 8) / all.height;
            auto& cell = cells[static_cast<size_t>(cy * 8 + cx)];
            cell = cell ? cell->united(r) : r;
        }
        rects.clear();
        for (const auto& cell : cells) {
            if (cell) {
                rects.push_back(*cell);
            }
        }
    }
    while (rects.size() > 1) {
        int64_t best = 0;
        size_t bi = 0, bj = 0;
        bool found = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const int64_t waste = areaOf(rects[i].united(rects[j])) - areaOf(rects[i]) - areaOf(rects[j]);
                if (!found || waste < best) {
                    best = waste;
                    bi = i;
                    bj = j;
                    found = true;
                }
            }
        }
        if (rects.size() <= maxCount && best > kFreeMergePixels) {
            break;
        }
        rects[bi] = rects[bi].united(rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return rects;
}

// Frames the X server grabs straight into, so a frame reaches the encoder without a copy: shared-memory
// segments handed out as pixel buffers and taken back when their last reference goes. The pool lives
// on while a consumer still holds a frame after the stream stopped.
//
// A segment back from the consumer still holds the frame it was handed out with: the next grab into it
// copies only what the damage recorded since then covers (see Capture::refreshRects).
struct ShmFramePool {
    struct Segment {
        uint8_t* data = nullptr;
        xcb_shm_seg_t xid = XCB_NONE;
        // The segment as a pixmap the server draws into (where it has shared pixmaps), so damaged parts
        // are copied straight into place; none: parts are grabbed as images and copied in here.
        xcb_pixmap_t pixmap = XCB_NONE;
        // The complete frame (count) whose picture it holds; -1: none that can be trusted. Read and
        // written on the capture thread only.
        int64_t frame = -1;
    };
    std::mutex lock;
    std::vector<Segment> segments;
    std::vector<size_t> idle;
    int width = 0, height = 0;
    size_t maxSegments = 0;

    ~ShmFramePool() {
        for (auto& segment : segments) {
            shmdt(segment.data);
        }
    }
};

} // namespace

struct ScreenCaptureStream::Shared {
    std::atomic<int> inFlight{0};
    std::atomic<uint64_t> complete{0}, idle{0}, busy{0}, late{0}, partial{0};
};

struct ScreenCaptureStream::Capture {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = XCB_NONE; // window capture
    xcb_pixmap_t pixmap = XCB_NONE; // its composite pixmap
    xcb_drawable_t source = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    uint8_t damageEventBase = 0;
    bool opaque = true;

    int shmId = -1;
    uint8_t* shmData = nullptr;
    size_t shmSize = 0;
    xcb_shm_seg_t segment = XCB_NONE;

    IntRect grab;       // in the source drawable's coordinates
    IntRect damageArea; // in the damaged drawable's coordinates
    // Frames are the grab itself, pixel for pixel (a display or a region of it, not scaled): the damage
    // tells which part of a frame changed.
    bool unscaled = false;
    std::unique_ptr<PixelBufferPool> pool;
    std::shared_ptr<ShmFramePool> direct; // set when frames need no scaling (display capture)

    // Damage-only grabs (direct frames only): each subtract hands the damage over in `parts`, and every
    // complete frame records what damage it took in, so a kept frame can be brought up to date.
    xcb_xfixes_region_t parts = XCB_NONE;
    // Copies from the screen into the segments' pixmaps, windows included; none without shared pixmaps.
    xcb_gcontext_t copyGc = XCB_NONE;
    struct DamageRecord {
        int64_t frame = 0;
        std::vector<IntRect> rects; // root coordinates, inside the grab
    };
    std::deque<DamageRecord> history; // the last complete frames', oldest first
    int64_t frameCount = 0;           // complete frames so far

    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;

    std::unique_ptr<AudioCaptureSource> microphone;

    ~Capture() {
        releaseShm();
        if (conn && direct) {
            std::lock_guard guard(direct->lock);
            for (auto& shared : direct->segments) {
                if (shared.pixmap != XCB_NONE) {
                    xcb_free_pixmap(conn, shared.pixmap);
                }
                xcb_shm_detach(conn, shared.xid);
            }
        }
        if (conn) {
            if (parts != XCB_NONE) {
                xcb_xfixes_destroy_region(conn, parts);
            }
            if (copyGc != XCB_NONE) {
                xcb_free_gc(conn, copyGc);
            }
            if (damage != XCB_NONE) {
                xcb_damage_destroy(conn, damage);
            }
            if (pixmap != XCB_NONE) {
                xcb_free_pixmap(conn, pixmap);
            }
            if (window != XCB_NONE) {
                xcb_composite_unredirect_window(conn, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            }
            xcb_flush(conn);
            xcb_disconnect(conn);
        }
    }

    void releaseShm() {
        if (segment != XCB_NONE && conn) {
            xcb_shm_detach(conn, segment);
            segment = XCB_NONE;
        }
        if (shmData) {
            shmdt(shmData);
            shmData = nullptr;
        }
        shmSize = 0;
    }

    // A segment of at least `size` bytes, attached on both sides. It is marked for removal as soon as the
    // server holds it, so no segment outlives the process, however it ends.
    void ensureShm(size_t size) {
        if (shmData && shmSize >= size) {
            return;
        }
        releaseShm();
        shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmId < 0) {
            throw PlatformError("The screen capture could not get shared memory.");
        }
        void* data = shmat(shmId, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            throw PlatformError("The screen capture could not map shared memory.");
        }
        shmData = static_cast<uint8_t*>(data);
        segment = xcb_generate_id(conn);
        const bool failed = requestFailed(conn, xcb_shm_attach_checked(conn, segment, shmId, 0));
        shmctl(shmId, IPC_RMID, nullptr);
        if (failed) {
            segment = XCB_NONE;
            releaseShm();
            throw PlatformError("The X server could not attach the capture's shared memory.");
        }
        shmSize = size;
    }

    // A free segment of the direct pool (a new one while fewer than the maximum exist), or none.
    std::optional<size_t> takeDirectSegment() {
        {
            std::lock_guard guard(direct->lock);
            if (!direct->idle.empty()) {
                const size_t index = direct->idle.back();
                direct->idle.pop_back();
                return index;
            }
            if (direct->segments.size() >= direct->maxSegments) {
                return std::nullopt;
            }
        }
        const size_t size = static_cast<size_t>(direct->width) * direct->height * 4;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            return std::nullopt;
        }
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return std::nullopt;
        }
        const xcb_shm_seg_t xid = xcb_generate_id(conn);
        const bool failed = requestFailed(conn, xcb_shm_attach_checked(conn, xid, id, 0));
        shmctl(id, IPC_RMID, nullptr);
        if (failed) {
            shmdt(data);
            return std::nullopt;
        }
        xcb_pixmap_t framePixmap = XCB_NONE;
        if (copyGc != XCB_NONE) {
            framePixmap = xcb_generate_id(conn);
            if (requestFailed(conn, xcb_shm_create_pixmap_checked(
                                        conn, framePixmap, screen->root, static_cast<uint16_t>(direct->width),
                                        static_cast<uint16_t>(direct->height), screen->root_depth, xid, 0))) {
                framePixmap = XCB_NONE;
            }
        }
        std::lock_guard guard(direct->lock);
        direct->segments.push_back({static_cast<uint8_t*>(data), xid, framePixmap});
        return direct->segments.size() - 1;
    }

    PixelBufferRef wrapDirectSegment(size_t index) {
        uint8_t* data = nullptr;
        {
            std::lock_guard guard(direct->lock);
            data = direct->segments[index].data;
        }
        std::shared_ptr<ShmFramePool> frames = direct;
        return std::make_shared<PixelBuffer>(direct->width, direct->height,
                                             static_cast<size_t>(direct->width) * 4, data, [frames, index] {
                                                 std::lock_guard guard(frames->lock);
                                                 frames->idle.push_back(index);
                                             });
    }

    // The rectangles to grab into a kept frame that holds complete frame `held` to show the screen as it
    // is now, given the damage no frame took in yet; none when only a whole grab will do (nothing
    // trusted held, damage no longer recorded, or so much changed that one whole grab is cheaper).
    std::optional<std::vector<IntRect>> refreshRects(int64_t held,
                                                     const std::vector<IntRect>& pending) const {
        const int64_t oldest = history.empty() ? frameCount + 1 : history.front().frame;
        if (held < 0 || held + 1 < oldest) {
            return std::nullopt;
        }
        std::vector<IntRect> rects = pending;
        for (const auto& record : history) {
            if (record.frame > held) {
                rects.insert(rects.end(), record.rects.begin(), record.rects.end());
            }
        }
        rects = mergeRects(std::move(rects), kMaxGrabRects);
        int64_t total = 0;
        for (const auto& r : rects) {
            total += areaOf(r);
        }
        if (static_cast<double>(total) > kWholeGrabShare * static_cast<double>(areaOf(grab))) {
            return std::nullopt;
        }
        return rects;
    }

    // The grab area as one image into the given segment.
    bool grabWhole(xcb_shm_seg_t target) {
        return reply(xcb_shm_get_image_reply(
                   conn,
                   xcb_shm_get_image(conn, source, static_cast<int16_t>(grab.x), static_cast<int16_t>(grab.y),
                                     static_cast<uint16_t>(grab.width), static_cast<uint16_t>(grab.height),
                                     ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0),
                   nullptr)) != nullptr;
    }

    // Brings each rectangle of the kept frame up to date: the server copies it into place when the frame
    // is a pixmap too; otherwise see grabImageParts. False when the server failed.
    bool grabParts(const ShmFramePool::Segment& kept, const std::vector<IntRect>& rects) {
        if (kept.pixmap == XCB_NONE) {
            return grabImageParts(kept.data, rects);
        }
        for (const auto& r : rects) {
            xcb_copy_area(conn, source, kept.pixmap, copyGc, static_cast<int16_t>(r.x),
                          static_cast<int16_t>(r.y), static_cast<int16_t>(r.x - grab.x),
                          static_cast<int16_t>(r.y - grab.y), static_cast<uint16_t>(r.width),
                          static_cast<uint16_t>(r.height));
        }
        // One round trip: once it is answered, the server has drawn every copy.
        return reply(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)) != nullptr &&
               !xcb_connection_has_error(conn);
    }

    // Grabs each rectangle into the capture's own segment (all requests first, then the replies: one
    // round trip) and copies it into place in `frame`, a picture of the grab area with rows width * 4
    // bytes apart. False, and `frame` untouched, when the server refused any of them.
    bool grabImageParts(uint8_t* frame, const std::vector<IntRect>& rects) {
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        std::vector<uint32_t> offsets;
        uint32_t offset = 0;
        for (const auto& r : rects) {
            cookies.push_back(xcb_shm_get_image(conn, source, static_cast<int16_t>(r.x),
                                                static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width),
                                                static_cast<uint16_t>(r.height), ~0u,
                                                XCB_IMAGE_FORMAT_Z_PIXMAP, segment, offset));
            offsets.push_back(offset);
            offset += static_cast<uint32_t>(r.width) * static_cast<uint32_t>(r.height) * 4;
        }
        bool grabbed = true;
        for (const auto& cookie : cookies) {
            grabbed = reply(xcb_shm_get_image_reply(conn, cookie, nullptr)) != nullptr && grabbed;
        }
        if (!grabbed) {
            return false;
        }
        const size_t stride = static_cast<size_t>(grab.width) * 4;
        for (size_t i = 0; i < rects.size(); ++i) {
            const IntRect& r = rects[i];
            const size_t rowBytes = static_cast<size_t>(r.width) * 4;
            const uint8_t* from = shmData + offsets[i];
            uint8_t* to =
                frame + static_cast<size_t>(r.y - grab.y) * stride + static_cast<size_t>(r.x - grab.x) * 4;
            for (int row = 0; row < r.height; ++row) {
                std::memcpy(to + row * stride, from + row * rowBytes, rowBytes);
            }
        }
        return true;
    }

    // A complete frame was made: it took in `rects` of damage.
    void recordFrame(std::vector<IntRect> rects) {
        ++frameCount;
        history.push_back({frameCount, std::move(rects)});
        while (history.size() > kDamageHistory) {
            history.pop_front();
        }
    }

    // From now on no kept frame is brought up to date from damage: the next grab into each is whole.
    void forgetKeptFrames() {
        history.clear();
        if (direct) {
            for (auto& kept : direct->segments) {
                kept.frame = -1;
            }
        }
    }

    // (Re)names the window's off-screen pixmap and takes its size; false when the window is not viewable.
    bool nameWindowPixmap() {
        if (pixmap != XCB_NONE) {
            xcb_free_pixmap(conn, pixmap);
            pixmap = XCB_NONE;
        }
        auto attributes =
            reply(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            return false;
        }
        auto geometry = reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr));
        if (!geometry) {
            return false;
        }
        const xcb_pixmap_t named = xcb_generate_id(conn);
        if (requestFailed(conn, xcb_composite_name_window_pixmap_checked(conn, window, named))) {
            return false;
        }
        pixmap = named;
        source = named;
        grab = {0, 0, geometry->width, geometry->height};
        damageArea = grab;
        opaque = geometry->depth != 32;
        ensureShm(static_cast<size_t>(grab.width) * grab.height * 4);
        return true;
    }
};

ScreenCaptureStream::ScreenCaptureStream(ContentFilter filter, StreamConfiguration configuration,
                                         StopHandler didStopWithError, AudioCaptureOpener openMicrophone)
    : m_filter(std::move(filter))
    , m_configuration(std::move(configuration))
    , m_didStopWithError(std::move(didStopWithError))
    , m_openMicrophone(std::move(openMicrophone))
    , m_shared(std::make_shared<Shared>()) {}

ScreenCaptureStream::~ScreenCaptureStream() {
    stopCapture();
}

void ScreenCaptureStream::addScreenOutput(FrameHandler handler, SerialQueue& queue) {
    if (m_screenHandler) {
        throw PlatformError("The stream already has a screen output.");
    }
    if (m_configuration.width <= 0 || m_configuration.height <= 0 || m_configuration.width > 16384 ||
        m_configuration.height > 16384) {
        throw PlatformError("The stream configuration has no usable frame size.");
    }
    m_screenHandler = std::move(handler);
    m_screenQueue = &queue;
}

void ScreenCaptureStream::addMicrophoneOutput(AudioHandler handler, SerialQueue& queue) {
    if (m_micHandler) {
        throw PlatformError("The stream already has a microphone output.");
    }
    if (!m_configuration.captureMicrophone) {
        throw PlatformError("The stream configuration does not capture the microphone.");
    }
    if (!m_openMicrophone) {
        throw PlatformError("The stream has no way to open the microphone.");
    }
    m_micHandler = std::move(handler);
    m_micQueue = &queue;
}

ScreenCaptureStream::Statistics ScreenCaptureStream::statistics() const {
    return {m_shared->complete.load(), m_shared->idle.load(), m_shared->busy.load(), m_shared->late.load(),
            m_shared->partial.load()};
}

void ScreenCaptureStream::startCapture() {
    if (m_capture) {
        throw PlatformError("The stream is already capturing.");
    }
    auto capture = std::make_unique<Capture>();
    Capture& c = *capture;

    int screenNumber = 0;
    c.conn =
        xcb_connect(m_filter.xDisplayName.empty() ? nullptr : m_filter.xDisplayName.c_str(), &screenNumber);
    if (!c.conn || xcb_connection_has_error(c.conn)) {
        throw PlatformError("The screen capture cannot connect to the X display.");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    c.screen = it.data;
    const xcb_setup_t* setup = xcb_get_setup(c.conn);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        throw PlatformError("The X display's pixel byte order is not supported.");
    }
    bool thirtyTwoBit = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == c.screen->root_depth) {
            thirtyTwoBit = f.data->bits_per_pixel == 32;
        }
    }
    if (!thirtyTwoBit || c.screen->root_depth < 24) {
        throw PlatformError("The X display's colour depth is not supported (24 or 32 bits are).");
    }

    // Extensions: MIT-SHM for the grabs, DAMAGE and XFIXES for change tracking, Composite for windows.
    auto present = [&](xcb_extension_t* ext) {
        const auto* data = xcb_get_extension_data(c.conn, ext);
        return data && data->present;
    };
    if (!present(&xcb_shm_id)) {
        throw PlatformError("The X display has no MIT-SHM extension.");
    }
    if (!present(&xcb_xfixes_id) || !present(&xcb_damage_id)) {
        throw PlatformError("The X display has no DAMAGE extension.");
    }
    reply(xcb_xfixes_query_version_reply(c.conn, xcb_xfixes_query_version(c.conn, 5, 0), nullptr));
    reply(xcb_damage_query_version_reply(c.conn, xcb_damage_query_version(c.conn, 1, 1), nullptr));
    c.damageEventBase = xcb_get_extension_data(c.conn, &xcb_damage_id)->first_event;

    if (m_filter.window) {
        if (!present(&xcb_composite_id)) {
            throw PlatformError("The X display has no Composite extension.");
        }
        reply(xcb_composite_query_version_reply(c.conn, xcb_composite_query_version(c.conn, 0, 4), nullptr));
        c.window = *m_filter.window;
        auto geometry = reply(xcb_get_geometry_reply(c.conn, xcb_get_geometry(c.conn, c.window), nullptr));
        if (!geometry) {
            c.window = XCB_NONE;
            throw PlatformError("The window to record no longer exists.");
        }
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c.conn, c.window, XCB_CW_EVENT_MASK, &events);
        if (requestFailed(c.conn, xcb_composite_redirect_window_checked(c.conn, c.window,
                                                                        XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
            c.window = XCB_NONE;
            throw PlatformError("The window could not be redirected for capture.");
        }
        c.damage = xcb_generate_id(c.conn);
        xcb_damage_create(c.conn, c.damage, c.window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        if (!c.nameWindowPixmap()) {
            throw PlatformError("The window to record is not on screen.");
        }
    } else {
        // The display, or the region of it, in root coordinates, clipped to the root window.
        const Rect display = m_filter.display.frame.standardized();
        Rect area = display;
        if (m_configuration.sourceRect) {
            area = m_configuration.sourceRect->standardized().offsetBy(display.minX(), display.minY());
        }
        const Rect root(0, 0, c.screen->width_in_pixels, c.screen->height_in_pixels);
        const auto clipped = area.intersection(root);
        if (!clipped || clipped->isEmpty()) {
            throw PlatformError("The area to record lies outside the screen.");
        }
        c.grab = {static_cast<int>(std::lround(clipped->minX())),
                  static_cast<int>(std::lround(clipped->minY())),
                  static_cast<int>(std::lround(clipped->width())),
                  static_cast<int>(std::lround(clipped->height()))};
        c.grab.width = std::min<int>(c.grab.width, c.screen->width_in_pixels - c.grab.x);
        c.grab.height = std::min<int>(c.grab.height, c.screen->height_in_pixels - c.grab.y);
        c.damageArea = c.grab;
        c.source = c.screen->root;
        c.opaque = true;
        c.damage = xcb_generate_id(c.conn);
        xcb_damage_create(c.conn, c.damage, c.screen->root, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        c.ensureShm(static_cast<size_t>(c.grab.width) * c.grab.height * 4);
    }
    xcb_flush(c.conn);
    if (xcb_connection_has_error(c.conn)) {
        throw PlatformError("The X connection failed while setting up the capture.");
    }
    if (!m_filter.window && c.grab.width == m_configuration.width &&
        c.grab.height == m_configuration.height && (c.grab.width * 4) % 64 == 0) {
        c.direct = std::make_shared<ShmFramePool>();
        c.direct->width = c.grab.width;
        c.direct->height = c.grab.height;
        // Every frame that may wait on the queue, the one being grabbed, the one being encoded and the
        // one the recorder keeps for its stop.
        c.direct->maxSegments = kMaxFramesInFlight + 3;
        // Damage-only grabs need the damage as rectangles, and to know when the screen changes size
        // (a resize leaves nothing the kept frames hold to be trusted).
        c.parts = xcb_generate_id(c.conn);
        xcb_xfixes_create_region(c.conn, c.parts, 0, nullptr);
        auto shm = reply(xcb_shm_query_version_reply(c.conn, xcb_shm_query_version(c.conn), nullptr));
        if (shm && shm->shared_pixmaps && shm->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP) {
            c.copyGc = xcb_generate_id(c.conn);
            const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
            xcb_create_gc(c.conn, c.copyGc, c.screen->root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                          values);
        }
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c.conn, c.screen->root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(c.conn);
    }
    c.pool = std::make_unique<PixelBufferPool>(m_configuration.width, m_configuration.height,
                                               kMaxFramesInFlight + 2);
    c.unscaled =
        !m_filter.window && c.grab.width == m_configuration.width && c.grab.height == m_configuration.height;

    if (m_micHandler) {
        c.microphone = m_openMicrophone(m_configuration.microphoneCaptureDeviceID);
        SerialQueue* queue = m_micQueue;
        AudioHandler handler = m_micHandler;
        c.microphone->start([queue, handler](AudioSampleBuffer buffer) {
            queue->async([handler, buffer = std::move(buffer)] { handler(buffer); });
        });
    }

    // The capture thread. Everything it touches lives in `c`, which outlives it (stopCapture joins).
    const int64_t intervalNs = std::max<int64_t>(
        1'000'000, m_configuration.minimumFrameInterval.isValid()
                       ? m_configuration.minimumFrameInterval.convertedTo(1'000'000'000).value
                       : 1'000'000'000 / 60);
    auto shared = m_shared;
    SerialQueue* screenQueue = m_screenQueue;
    FrameHandler screenHandler = m_screenHandler;
    StopHandler stopHandler = m_didStopWithError;
    c.thread = std::thread([&c, shared, screenQueue, screenHandler, stopHandler, intervalNs] {
        pthread_setname_np(pthread_self(), "screen.capture");
        auto deliver = [&](CapturedFrame frame) {
            if (!screenHandler) {
                return;
            }
            shared->inFlight.fetch_add(1);
            screenQueue->async([shared, screenHandler, frame = std::move(frame)] {
                screenHandler(frame);
                shared->inFlight.fetch_sub(1);
            });
        };
        auto endWith = [&](const std::string& error) {
            deliver({FrameStatus::stopped, HostClock::now(), nullptr, std::nullopt});
            if (stopHandler) {
                stopHandler(error);
            }
        };
        // Change tracking without a round trip: with bounding-box reports the server sends an event
        // whenever the box of the damage collected since the last subtract grows, so damage that caused no
        // event lies inside a box already reported. A tick that saw events subtracts (resets) the damage
        // before it grabs; a change inside the captured area stays pending until a grab took it.
        bool pendingChange = true; // the first tick always grabs
        bool windowChanged = false;
        // Damage (root coordinates, inside the grab) no complete frame took in yet: direct frames only.
        std::vector<IntRect> pendingRects;
        // Where the damage since the last complete frame lies (damaged drawable's coordinates); the first
        // frame, and any after the window changed, counts as changed everywhere.
        IntRect changedSinceFrame; // empty: no change yet
        bool changedEverywhere = true;
        // The change area handed with a complete frame, in its pixels; none where it cannot be told.
        auto takeChangedArea = [&]() -> std::optional<PixelArea> {
            std::optional<PixelArea> area;
            if (c.unscaled && !changedEverywhere) {
                const IntRect inside = changedSinceFrame.intersected(c.grab);
                area = PixelArea{inside.x - c.grab.x, inside.y - c.grab.y, inside.width, inside.height};
            }
            changedSinceFrame = {};
            changedEverywhere = false;
            return area;
        };
        int64_t next = HostClock::nowNanoseconds();
        for (;;) {
            {
                std::unique_lock guard(c.lock);
                const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next));
                if (c.wake.wait_until(guard, deadline, [&] { return c.stopping; })) {
                    return;
                }
            }
            bool damaged = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c.conn)) {
                const uint8_t type = event->response_type & 0x7F;
                if (type == c.damageEventBase + XCB_DAMAGE_NOTIFY) {
                    const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                    damaged = true;
                    const IntRect area{notify->area.x, notify->area.y, notify->area.width,
                                       notify->area.height};
                    // An empty area reports no pixel at all (the server sends such, e.g. at the end of
                    // a batch of drawing): nothing to grab for it.
                    if (area.width > 0 && area.height > 0 && c.damageArea.intersects(area)) {
                        pendingChange = true;
                        const bool none = changedSinceFrame.width <= 0 || changedSinceFrame.height <= 0;
                        changedSinceFrame = none ? area : changedSinceFrame.united(area);
                    }
                } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) {
                    if (c.window != XCB_NONE) {
                        windowChanged = true;
                    } else {
                        c.forgetKeptFrames(); // the screen changed size
                    }
                    pendingChange = true;
                    changedEverywhere = true;
                } else if (type == XCB_UNMAP_NOTIFY && c.window != XCB_NONE) {
                    windowChanged = true;
                } else if (type == XCB_DESTROY_NOTIFY && c.window != XCB_NONE) {
                    std::free(event);
                    c.window = XCB_NONE; // gone: nothing to unredirect
                    c.pixmap = XCB_NONE;
                    endWith("The recorded window was closed.");
                    return;
                }
                std::free(event);
            }
            if (damaged && c.parts != XCB_NONE) {
                // The damage subtracted here is the damage to grab: everything drawn up to this moment,
                // including what was drawn after the events above were sent (its events come next tick).
                xcb_damage_subtract(c.conn, c.damage, XCB_NONE, c.parts);
                auto region = reply(
                    xcb_xfixes_fetch_region_reply(c.conn, xcb_xfixes_fetch_region(c.conn, c.parts), nullptr));
                if (!region) {
                    c.forgetKeptFrames();
                } else {
                    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(region.get());
                    const int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
                    for (int i = 0; i < count; ++i) {
                        const IntRect inside =
                            IntRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height}.intersected(
                                c.grab);
                        if (inside.width > 0 && inside.height > 0) {
                            pendingRects.push_back(inside);
                            const bool none = changedSinceFrame.width <= 0 || changedSinceFrame.height <= 0;
                            changedSinceFrame = none ? inside : changedSinceFrame.united(inside);
                        }
                    }
                    if (pendingRects.size() > 256) {
                        pendingRects = mergeRects(std::move(pendingRects), kMaxGrabRects);
                    }
                }
            } else if (damaged) {
                xcb_damage_subtract(c.conn, c.damage, XCB_NONE, XCB_NONE);
                xcb_flush(c.conn);
            }
            if (xcb_connection_has_error(c.conn)) {
                endWith("The connection to the X display was lost.");
                return;
            }
            bool viewable = true;
            if (windowChanged) {
                windowChanged = false;
                viewable = c.nameWindowPixmap();
            } else if (c.window != XCB_NONE) {
                viewable = c.pixmap != XCB_NONE;
            }
            // Frames are stamped with the tick they belong to: a thread woken a little late still delivers
            // the picture of that tick, so a steady screen gives steady timestamps (ticks missed by a whole
            // interval are skipped below).
            const MediaTime now = MediaTime::fromNanoseconds(next);
            if (!viewable) {
                if (shared->inFlight.load() < kMaxFramesInFlight) {
                    deliver({FrameStatus::blank, now, nullptr, std::nullopt});
                }
            } else if (pendingChange) {
                if (shared->inFlight.load() >= kMaxFramesInFlight) {
                    shared->busy.fetch_add(1); // keep the change pending: grab it at the next tick
                } else {
                    pendingChange = false;
                    std::optional<size_t> segment;
                    if (c.direct) {
                        segment = c.takeDirectSegment();
                    }
                    // A segment back from the consumer is no longer read by anyone: bring the picture it
                    // holds up to date where the damage since says it changed, or grab it whole.
                    bool image = false;
                    bool partial = false;
                    if (segment) {
                        ShmFramePool::Segment& kept = c.direct->segments[*segment];
                        if (const auto rects = c.refreshRects(kept.frame, pendingRects)) {
                            image = partial = c.grabParts(kept, *rects);
                        } else {
                            image = c.grabWhole(kept.xid);
                        }
                        kept.frame = image ? c.frameCount + 1 : -1;
                    } else {
                        image = c.grabWhole(c.segment);
                    }
                    if (image) {
                        c.recordFrame(std::move(pendingRects));
                        pendingRects.clear();
                        shared->partial.fetch_add(partial ? 1 : 0);
                    }
                    if (image && segment) {
                        shared->complete.fetch_add(1);
                        deliver(
                            {FrameStatus::complete, now, c.wrapDirectSegment(*segment), takeChangedArea()});
                    } else if (image) {
                        PixelBufferRef frame = c.pool->acquire();
                        scaleBgra(c.shmData, c.grab.width * 4, c.grab.width, c.grab.height, frame->data(),
                                  static_cast<int>(frame->stride()), frame->width(), frame->height(),
                                  c.opaque);
                        shared->complete.fetch_add(1);
                        deliver({FrameStatus::complete, now, std::move(frame), takeChangedArea()});
                    } else {
                        if (segment) {
                            std::lock_guard guard(c.direct->lock);
                            c.direct->idle.push_back(*segment);
                        }
                        windowChanged = c.window != XCB_NONE; // likely resized or unmapped under us
                        pendingChange = true;
                    }
                }
            } else {
                shared->idle.fetch_add(1);
                if (shared->inFlight.load() < kMaxFramesInFlight) {
                    deliver({FrameStatus::idle, now, nullptr, std::nullopt});
                }
            }
            next += intervalNs;
            const int64_t current = HostClock::nowNanoseconds();
            if (next <= current) {
                const int64_t missed = (current - next) / intervalNs + 1;
                shared->late.fetch_add(static_cast<uint64_t>(missed));
                next += missed * intervalNs;
            }
        }
    });
    m_capture = std::move(capture);
}

void ScreenCaptureStream::stopCapture() {
    if (!m_capture) {
        return;
    }
    {
        std::lock_guard guard(m_capture->lock);
        m_capture->stopping = true;
    }
    m_capture->wake.notify_all();
    if (m_capture->thread.joinable()) {
        m_capture->thread.join();
    }
    if (m_capture->microphone) {
        m_capture->microphone->stop();
    }
    // Let what was already queued run, so no handler outlives the stream's owner.
    if (m_screenQueue) {
        m_screenQueue->drain();
    }
    if (m_micQueue) {
        m_micQueue->drain();
    }
    m_capture.reset();
}

} // namespace qv
