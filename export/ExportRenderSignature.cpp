#include "export/ExportRenderSignature.h"

#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

#include <openssl/evp.h>

namespace qv {

std::optional<ExportSourceFileFingerprint>
ExportSourceFileFingerprint::make(const std::filesystem::path& file) {
    struct stat attributes {};
    if (file.empty() || ::stat(file.c_str(), &attributes) != 0) {
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) {
        return std::nullopt;
    }
    std::string path = absolute.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    ExportSourceFileFingerprint fingerprint;
    fingerprint.path = std::move(path);
    fingerprint.byteSize = static_cast<uint64_t>(attributes.st_size);
    fingerprint.modifiedAt = static_cast<double>(attributes.st_mtim.tv_sec) +
                             static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    return fingerprint;
}

Json ExportSourceFileFingerprint::toJson() const {
    return Json{{"path", path}, {"byteSize", byteSize}, {"modifiedAt", json::number(modifiedAt)}};
}

Json ExportRenderSignature::toJson() const {
    Json out{
        {"version", version},
        {"exportKind", exportKind},
        {"backgroundStyle", backgroundStyle},
        {"backgroundPadding", json::number(backgroundPadding)},
        {"screenCornerRadius", json::number(screenCornerRadius)},
        {"backgroundShadowDepth", json::number(backgroundShadowDepth)},
        {"canvasAspectRatio", canvasAspectRatio},
        {"cursorConfiguration", cursorConfiguration.toJson()},
        {"timelineEdit", timelineEdit.toJson()},
        {"webcamOverlayEnabled", webcamOverlayEnabled},
        {"exportQuality", exportQuality},
        {"exportFrameRate", exportFrameRate},
        {"renderSize",
         {{"width", json::number(renderSize.width)}, {"height", json::number(renderSize.height)}}},
        {"frameDuration", {{"value", frameDuration.value}, {"timescale", frameDuration.timescale}}},
        {"durationSeconds", json::number(durationSeconds)},
    };
    if (customImagePath) {
        out["customImagePath"] = *customImagePath;
    }
    if (customItem) {
        out["customItem"] = customItem->toJson();
    }
    if (webcamOverlay) {
        out["webcamOverlay"] = webcamOverlay->toJson();
    }
    Json files = Json::object();
    for (const auto& [name, fingerprint] : sourceFiles) {
        files[name] = fingerprint.toJson();
    }
    out["sourceFiles"] = std::move(files);
    return out;
}

std::string ExportRenderSignature::cacheKey() const {
    const std::string encoded = json::dump(toJson(), json::Style::compact);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(encoded.data(), encoded.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32) {
        throw std::runtime_error("SHA-256 is not available.");
    }
    std::string key;
    key.reserve(64);
    for (unsigned i = 0; i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        key += hex;
    }
    return key;
}

} // namespace qv
