#pragma once

#include "model/StringEnum.h"

#include <QString>

#include <array>
#include <stdexcept>
#include <string_view>

namespace qv {

// The inspector tab on screen, in the icon rail's order.
enum class EditorInspectorTab { background, layout, cursor, camera };

template <> struct EnumCases<EditorInspectorTab> {
    static constexpr std::array all{EditorInspectorTab::background, EditorInspectorTab::layout,
                                    EditorInspectorTab::cursor, EditorInspectorTab::camera};
};

std::string_view rawValue(EditorInspectorTab tab);

// What the status panel shows: nothing, a message, a progress bar with its text, or an error.
struct EditorStatusState {
    enum class Kind { idle, message, progress, error };
    Kind kind = Kind::idle;
    QString text;     // the message, the progress text or the error
    double value = 0; // progress only

    static EditorStatusState idle() { return {}; }
    static EditorStatusState message(QString text) { return {Kind::message, std::move(text), 0}; }
    static EditorStatusState progress(QString text, double value) {
        return {Kind::progress, std::move(text), value};
    }
    static EditorStatusState error(QString text) { return {Kind::error, std::move(text), 0}; }

    // Same case and payload; the progress value compares as a plain double.
    friend bool operator==(const EditorStatusState&, const EditorStatusState&) = default;
};

// Which whole-clip actions the title bar and footer offer.
struct EditorFooterActionState {
    bool isIdle = true;
    bool canShare = true;
    bool canDiscard = true;
    bool canSaveLocally = false;
    QString shareTitle = QStringLiteral("Share");

    friend bool operator==(const EditorFooterActionState&, const EditorFooterActionState&) = default;
};

// Saving to Downloads was asked for while it is not offered (no save hook, or the editor is busy).
class EditorSaveError : public std::runtime_error {
public:
    EditorSaveError()
        : std::runtime_error("Saving to Downloads isn't available in this build.") {}
};

} // namespace qv
