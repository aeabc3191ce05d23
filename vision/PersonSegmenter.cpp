#include "vision/PersonSegmenter.h"

#include "vision/CascadePersonSegmenter.h"
#include "vision/OnnxPersonSegmenter.h"

namespace qv {

std::unique_ptr<PersonSegmenter> makePersonSegmenter(const PersonSegmenterOptions& options) {
    if (!options.modelPath.empty()) {
        return std::make_unique<OnnxPersonSegmenter>(options.modelPath);
    }
    return std::make_unique<CascadePersonSegmenter>();
}

} // namespace qv
