#pragma once

#include "app/Theme.h"

#include <QtQml/qqmlregistration.h>

namespace qv {

// The theme as the editor shows it: always the dark variants of the theme's colours, whatever the
// desktop's appearance (the editor window keeps a dark look of its own).
class EditorTheme : public Theme {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit EditorTheme(QObject* parent = nullptr)
        : Theme(true, parent) {}
};

} // namespace qv
