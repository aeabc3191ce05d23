#pragma once

#include "model/StringEnum.h"

#include <QString>

#include <array>
#include <stdexcept>
#include <string_view>

namespace qv {

// The inspector tab on screen, in the icon rail's order.
enum class PreviewInspectorTab { background, layout, cursor, camera };

template <> struct EnumCases<PreviewInspectorTab> {
    static constexpr std::array all{PreviewInspectorTab::background, PreviewInspectorTab::layout,
                                    PreviewInspectorTab::cursor, PreviewInspectorTab::camera};
};

std::string_view rawValue(PreviewInspectorTab tab);

// What the status panel shows: nothing, a message, a progress bar with its text, or an error.
struct PreviewStatusState {
    enum class Kind { idle, message, progress, error };
    Kind kind = Kind::idle;
    QString text;     // the message, the progress text or the error
    double value = 0; // progress only

    static PreviewStatusState idle() { return {}; }
    static PreviewStatusState message(QString text) { return {Kind::message, std::move(text), 0}; }
    static PreviewStatusState progress(QString text, double value) {
        return {Kind::progress, std::move(text), value};
    }
    static PreviewStatusState error(QString text) { return {Kind::error, std::move(text), 0}; }

    // Same case and payload; the progress value compares as a plain double.
    friend bool operator==(const PreviewStatusState&, const PreviewStatusState&) = default;
};

// Which whole-clip actions the title bar and footer offer.
struct PreviewFooterActionState {
    bool isIdle = true;
    bool canShare = true;
    bool canDiscard = true;
    bool canSaveLocally = false;
    QString shareTitle = QStringLiteral("Share");

    friend bool operator==(const PreviewFooterActionState&, const PreviewFooterActionState&) = default;
};

// Saving to Downloads was asked for while it is not offered (no save hook, or the editor is busy).
class PreviewSaveError : public std::runtime_error {
public:
    PreviewSaveError()
        : std::runtime_error("Saving to Downloads isn't available in this build.") {}
};

} // namespace qv
