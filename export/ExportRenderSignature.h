#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/Json.h"
#include "model/WebcamOverlayLayout.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qv {

struct ExportSignatureSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const ExportSignatureSize&, const ExportSignatureSize&) = default;
};

struct ExportSignatureTime {
    int64_t value = 0;
    int32_t timescale = 0;
    friend bool operator==(const ExportSignatureTime&, const ExportSignatureTime&) = default;
};

// What the file system says about one source file: its absolute path, size and modification time.
// Attributes only: no file is read or hashed.
struct ExportSourceFileFingerprint {
    std::string path; // absolute, with "." and ".." resolved
    uint64_t byteSize = 0;
    double modifiedAt = 0; // seconds since 1970-01-01 00:00 UTC

    // None when the file's attributes cannot be read (for example it does not exist). A symbolic link is
    // fingerprinted by the file it points to, so a change of that file changes the fingerprint.
    static std::optional<ExportSourceFileFingerprint> make(const std::filesystem::path& file);

    Json toJson() const;
    friend bool operator==(const ExportSourceFileFingerprint&, const ExportSourceFileFingerprint&) = default;
};

// Everything that determines an exported file. Its compact JSON form with sorted keys, hashed with
// SHA-256, names the file in the session's render cache. Never read back: only its encoding matters,
// and the same signature always encodes to the same bytes.
struct ExportRenderSignature {
    int version = 1;
    std::string exportKind = "share";
    std::string backgroundStyle; // raw values
    double backgroundPadding = 0;
    double screenCornerRadius = 0;
    double backgroundShadowDepth = 0;
    std::string canvasAspectRatio;
    std::optional<std::string> customImagePath;
    std::optional<CustomBackgroundItem> customItem;
    CursorEditConfiguration cursorConfiguration;
    ClipTimelineEdit timelineEdit;
    bool webcamOverlayEnabled = false;
    std::optional<WebcamOverlayLayout> webcamOverlay;
    std::string exportQuality;   // "Auto" when none was chosen
    std::string exportFrameRate; // "30 fps", "60 fps", or "Source" to keep the recording's rate
    ExportSignatureSize renderSize;
    ExportSignatureTime frameDuration;
    double durationSeconds = 0;
    std::map<std::string, ExportSourceFileFingerprint> sourceFiles; // by file name

    // Every field under its own name; absent optionals are left out. Throws JsonError for a number that
    // is not finite.
    Json toJson() const;
    // 64 lower-case hexadecimal digits: SHA-256 of the compact, key-sorted JSON form. Throws JsonError
    // when the signature cannot be encoded.
    std::string cacheKey() const;
};

} // namespace qv
