#include "platform/PersonSegmenter.h"

#include "platform/CascadePersonSegmenter.h"
#include "platform/OnnxPersonSegmenter.h"

namespace qv {

std::unique_ptr<PersonSegmenter> makePersonSegmenter(const PersonSegmenterOptions& options) {
    if (!options.modelPath.empty()) {
        return std::make_unique<OnnxPersonSegmenter>(options.modelPath);
    }
    return std::make_unique<CascadePersonSegmenter>();
}

} // namespace qv
