#include "editor/PreviewTypes.h"

namespace qv {

std::string_view rawValue(PreviewInspectorTab tab) {
    switch (tab) {
    case PreviewInspectorTab::background:
        return "background";
    case PreviewInspectorTab::layout:
        return "layout";
    case PreviewInspectorTab::cursor:
        return "cursor";
    case PreviewInspectorTab::camera:
        return "camera";
    }
    return "background";
}

} // namespace qv
