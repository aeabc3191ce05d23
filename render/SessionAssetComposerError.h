#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// The error of the session asset composer, the exporters and the session video compositor. `what()` is
// the description shown to the user.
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

    Kind kind() const { return m_kind; }

private:
    SessionAssetComposerError(Kind kind, const std::string& description);
    Kind m_kind;
};

} // namespace qv
