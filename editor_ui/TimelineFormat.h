#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The timeline's number texts for QML views that format a value they hold themselves (the zoom
// popover's draft level); C locale whatever the session's.
class TimelineFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TimelineFormat(QObject* parent = nullptr)
        : QObject(parent) {}

    // "%.1fx": 2 reads "2.0x".
    Q_INVOKABLE static QString popoverLevel(double level);
    // "MM:SS".
    Q_INVOKABLE static QString playbackTime(double seconds);
};

} // namespace qv
