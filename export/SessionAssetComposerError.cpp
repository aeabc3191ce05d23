#include "export/SessionAssetComposerError.h"

#include "model/Math.h"

namespace qv {

SessionAssetComposerError::SessionAssetComposerError(Kind kind, const std::string& description)
    : std::runtime_error(description)
    , m_kind(kind) {}

SessionAssetComposerError SessionAssetComposerError::exportFailed(const std::string& text) {
    return {Kind::exportFailed, text};
}

SessionAssetComposerError SessionAssetComposerError::missingDisplayTrack() {
    return {Kind::missingDisplayTrack, "The recording is missing its main display track."};
}

SessionAssetComposerError SessionAssetComposerError::unsupportedOutputType() {
    return {Kind::unsupportedOutputType,
            "This recording format can't be exported with the current settings."};
}

SessionAssetComposerError SessionAssetComposerError::nothingToExport(double displaySeconds) {
    if (displaySeconds <= kTimeEpsilon) {
        return exportFailed("The recording holds no pictures: it ended before its first picture was saved.");
    }
    return exportFailed("The edited timeline is empty.");
}

SessionAssetComposerError SessionAssetComposerError::from(const RenderError& error) {
    return exportFailed(error.what());
}

} // namespace qv
