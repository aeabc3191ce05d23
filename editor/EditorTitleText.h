#pragma once

#include <QString>

namespace qv {

// A title as the user typed or pasted it, made fit for the clip: every line break (LF, CR, CR LF, the
// Unicode line and paragraph separators) becomes one space and the text is cut to its first 200
// characters (grapheme clusters, so a cut never splits one). Nothing else is trimmed.
QString previewTitleFromInput(const QString& input);

} // namespace qv
