#pragma once

#include "render/RenderError.h"

#include <stdexcept>
#include <string>

namespace qv {

// The error of the session asset composer and the exporters; the renderers' own failures (RenderError)
// become exportFailed through `from`. `what()` is the description shown to the user.
class SessionAssetComposerError : public std::runtime_error {
public:
    enum class Kind {
        exportFailed,          // carries its own text
        missingDisplayTrack,   // "The recording is missing its main display track."
        unsupportedOutputType, // "This recording format can't be exported with the current settings."
    };

    static SessionAssetComposerError exportFailed(const std::string& text);
    static SessionAssetComposerError missingDisplayTrack();
    static SessionAssetComposerError unsupportedOutputType();
    // exportFailed for an edit that leaves nothing to export, on a display recording of `displaySeconds`:
    // "The edited timeline is empty.", or, for a recording without a single picture (stopped or killed
    // before its first picture reached the file; a duration of at most kTimeEpsilon), "The recording
    // holds no pictures: it ended before its first picture was saved."
    static SessionAssetComposerError nothingToExport(double displaySeconds);
    // A renderer's failure as the export's own: exportFailed with the renderer's text.
    static SessionAssetComposerError from(const RenderError& error);

    Kind kind() const { return m_kind; }

private:
    SessionAssetComposerError(Kind kind, const std::string& description);
    Kind m_kind;
};

} // namespace qv
