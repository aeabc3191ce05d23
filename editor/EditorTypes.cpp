#include "editor/EditorTypes.h"

namespace qv {

std::string_view rawValue(EditorInspectorTab tab) {
    switch (tab) {
    case EditorInspectorTab::background:
        return "background";
    case EditorInspectorTab::layout:
        return "layout";
    case EditorInspectorTab::cursor:
        return "cursor";
    case EditorInspectorTab::camera:
        return "camera";
    }
    return "background";
}

} // namespace qv
