#include "app/WindowDisplayName.h"

namespace qv {

QString windowDisplayName(const std::optional<RecordedWindowName>& window) {
    const QString fallback = QStringLiteral("Window");
    if (!window) {
        return fallback;
    }
    const QString application = window->owningApplicationName.value_or(QString());
    const QString name = application.isEmpty() ? fallback : application;
    const QString title = window->title.trimmed();
    return title.isEmpty() ? name : name + QStringLiteral(" - ") + title;
}

} // namespace qv
