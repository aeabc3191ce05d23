#include "editor/EditorTitleText.h"

#include "web/ClipShare.h"

namespace qv {

QString previewTitleFromInput(const QString& input) {
    constexpr int kMaxTitleLength = 200;
    QString text;
    text.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c == u'\r') {
            if (i + 1 < input.size() && input.at(i + 1) == u'\n') {
                ++i;
            }
            text.append(u' ');
        } else if (c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) {
            text.append(u' ');
        } else {
            text.append(c);
        }
    }
    return leadingGraphemes(text, kMaxTitleLength);
}

} // namespace qv
