#include "capture/CursorAppearanceSampler.h"

#include "media/PngWriter.h"
#include "model/JsonFileWriter.h"
#include "model/RecordedCursorShape.h"
#include "model/Uuid.h"
#include "platform/SerialQueue.h"
#include "x11/X11CursorWatcher.h"

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace qv {

namespace {

// X cursor names (the cursor-font names, the CSS names that cursor themes use, and the names Qt and GTK
// ask for) onto the standard cursor shapes. A cursor carries the name its creator loaded it by.
struct NamedShape {
    std::string_view xName;
    std::string_view shape;
};
constexpr std::array kShapes{
    NamedShape{"left_ptr", "arrowCursor"},
    NamedShape{"default", "arrowCursor"},
    NamedShape{"arrow", "arrowCursor"},
    NamedShape{"top_left_arrow", "arrowCursor"},
    NamedShape{"xterm", "IBeamCursor"},
    NamedShape{"text", "IBeamCursor"},
    NamedShape{"ibeam", "IBeamCursor"},
    NamedShape{"vertical-text", "IBeamCursorForVerticalLayout"},
    NamedShape{"crosshair", "crosshairCursor"},
    NamedShape{"cross", "crosshairCursor"},
    NamedShape{"tcross", "crosshairCursor"},
    NamedShape{"grabbing", "closedHandCursor"},
    NamedShape{"closedhand", "closedHandCursor"},
    NamedShape{"grab", "openHandCursor"},
    NamedShape{"openhand", "openHandCursor"},
    NamedShape{"hand1", "openHandCursor"},
    NamedShape{"pointer", "pointingHandCursor"},
    NamedShape{"hand2", "pointingHandCursor"},
    NamedShape{"hand", "pointingHandCursor"},
    NamedShape{"pointing_hand", "pointingHandCursor"},
    NamedShape{"w-resize", "resizeLeftCursor"},
    NamedShape{"left_side", "resizeLeftCursor"},
    NamedShape{"e-resize", "resizeRightCursor"},
    NamedShape{"right_side", "resizeRightCursor"},
    NamedShape{"ew-resize", "resizeLeftRightCursor"},
    NamedShape{"col-resize", "resizeLeftRightCursor"},
    NamedShape{"sb_h_double_arrow", "resizeLeftRightCursor"},
    NamedShape{"h_double_arrow", "resizeLeftRightCursor"},
    NamedShape{"size_hor", "resizeLeftRightCursor"},
    NamedShape{"split_h", "resizeLeftRightCursor"},
    NamedShape{"n-resize", "resizeUpCursor"},
    NamedShape{"top_side", "resizeUpCursor"},
    NamedShape{"s-resize", "resizeDownCursor"},
    NamedShape{"bottom_side", "resizeDownCursor"},
    NamedShape{"ns-resize", "resizeUpDownCursor"},
    NamedShape{"row-resize", "resizeUpDownCursor"},
    NamedShape{"sb_v_double_arrow", "resizeUpDownCursor"},
    NamedShape{"v_double_arrow", "resizeUpDownCursor"},
    NamedShape{"size_ver", "resizeUpDownCursor"},
    NamedShape{"split_v", "resizeUpDownCursor"},
    NamedShape{"pirate", "disappearingItemCursor"},
    NamedShape{"not-allowed", "operationNotAllowedCursor"},
    NamedShape{"no-drop", "operationNotAllowedCursor"},
    NamedShape{"forbidden", "operationNotAllowedCursor"},
    NamedShape{"crossed_circle", "operationNotAllowedCursor"},
    NamedShape{"alias", "dragLinkCursor"},
    NamedShape{"link", "dragLinkCursor"},
    NamedShape{"dnd-link", "dragLinkCursor"},
    NamedShape{"copy", "dragCopyCursor"},
    NamedShape{"dnd-copy", "dragCopyCursor"},
    NamedShape{"context-menu", "contextualMenuCursor"},
};

// The picture as a lookup key: its size followed by its pixels.
std::vector<std::uint8_t> pictureKey(const X11CursorImage& image) {
    std::vector<std::uint8_t> key(8 + image.argb.size() * 4);
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(image.width),
                                   static_cast<std::uint32_t>(image.height)};
    std::memcpy(key.data(), size, sizeof size);
    for (std::size_t i = 0; i < image.argb.size(); ++i) {
        const std::uint32_t pixel = image.argb[i] & 0xffffffffu;
        std::memcpy(key.data() + 8 + i * 4, &pixel, 4);
    }
    return key;
}

} // namespace

std::string CursorAppearanceSampler::shapeName(std::string_view xCursorName) {
    for (const NamedShape& named : kShapes) {
        if (named.xName == xCursorName) {
            return std::string(named.shape);
        }
    }
    return "customCursor";
}

CursorAppearanceSampler::CursorAppearanceSampler()
    : m_imageQueue(std::make_unique<SerialQueue>("QuorvaneCursorImages")) {}

CursorAppearanceSampler::~CursorAppearanceSampler() {
    stop();
}

void CursorAppearanceSampler::start(const std::filesystem::path& sessionDirectory,
                                    const std::string& displayName) {
    std::lock_guard guard(m_lock);
    m_recordingURL = sessionDirectory;
    const std::filesystem::path cursors = sessionDirectory / "cursors";
    std::filesystem::create_directories(cursors); // throws filesystem_error
    m_cursorsDirectory = cursors;
    const std::filesystem::path metadata = sessionDirectory / "cursors.json";
    if (!std::filesystem::exists(metadata)) {
        // Created empty, as every session with a sampler has the file; lines are added atomically later.
        std::ofstream create(metadata, std::ios::app);
        if (!create) {
            throw std::filesystem::filesystem_error("cannot create", metadata,
                                                    std::make_error_code(std::errc::io_error));
        }
    }
    {
        std::lock_guard fileGuard(m_fileLock);
        m_metadataFile = metadata;
    }
    if (m_watcher) {
        return; // already sampling
    }
    auto watcher = std::make_unique<X11CursorWatcher>();
    // The watcher is stopped (its thread joined) before this sampler goes, so `this` stays valid.
    watcher->start([this](const X11CursorImage& image) { tick(image); }, displayName); // throws PlatformError
    m_watcher = std::move(watcher);
}

void CursorAppearanceSampler::stop() {
    std::unique_ptr<X11CursorWatcher> watcher;
    {
        std::lock_guard guard(m_lock);
        watcher = std::move(m_watcher);
    }
    if (watcher) {
        watcher->stop(); // outside the lock: a tick in progress takes it
    }
    // Looks seen before the stop still get their image and line: their writes are queued.
    m_imageQueue->drain();
    {
        std::lock_guard fileGuard(m_fileLock);
        m_metadataFile.reset();
    }
}

std::string CursorAppearanceSampler::currentCursorId() const {
    std::lock_guard guard(m_lock);
    return m_currentCursorId;
}

void CursorAppearanceSampler::tick(const X11CursorImage& image) {
    const std::string shape = shapeName(image.name);
    std::vector<std::uint8_t> key = pictureKey(image);
    Entry entry;
    {
        std::lock_guard guard(m_lock);
        auto& pictures = m_cursorMap[shape];
        if (auto found = pictures.find(key); found != pictures.end()) {
            m_currentCursorId = found->second.id;
            return;
        }
        entry.id = Uuid::random().toString();
        entry.shape = shape;
        entry.hotspot = Point{static_cast<double>(image.hotspotX), static_cast<double>(image.hotspotY)};
        entry.size = Size{static_cast<double>(image.width), static_cast<double>(image.height)};
        pictures.emplace(std::move(key), entry);
        m_currentCursorId = entry.id;
    }
    m_imageQueue->async([this, entry, image] { writeCursorImage(entry, image); });
}

void CursorAppearanceSampler::writeCursorImage(const Entry& entry, const X11CursorImage& image) {
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard guard(m_lock);
        folder = m_cursorsDirectory;
    }
    if (!folder) {
        return;
    }
    // The identifier names a file: only a well-formed UUID may become a path.
    if (!Uuid::parse(entry.id)) {
        return;
    }
    try {
        writePngRgba(*folder / (entry.id + ".png"), image.width, image.height, image.straightRgba());
    } catch (const std::exception&) {
        // An appearance whose image cannot be written still gets its line.
    }
    RecordedCursorShape shape;
    shape.id = entry.id;
    shape.shape = entry.shape;
    shape.hotspotX = entry.hotspot.x;
    shape.hotspotY = entry.hotspot.y;
    shape.width = entry.size.width;
    shape.height = entry.size.height;
    // The file lock is held across the append so that a concurrent stop cannot slip between the check
    // and the write; stop only waits for this one write.
    std::lock_guard guard(m_fileLock);
    if (!m_metadataFile) {
        return;
    }
    try {
        JsonFileWriter::appendLine(*m_metadataFile, shape.toJson());
    } catch (const std::exception&) {
        // A line that cannot be written is lost; the recording goes on.
    }
}

void CursorAppearanceSampler::drainImageQueue() {
    m_imageQueue->drain();
}

} // namespace qv
