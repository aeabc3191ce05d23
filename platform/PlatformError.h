#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// The error of our platform layer (media writers, screen capture streams, audio and camera devices):
// what the layer's callers pass on unchanged as "the platform's error". `what()` is the text a person
// may read (the localized description); it never carries a secret.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& description)
        : std::runtime_error(description) {}

    std::string localizedDescription() const { return what(); }
};

} // namespace qv
