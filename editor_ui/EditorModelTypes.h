#pragma once

#include "editor/EditorPlayback.h"
#include "editor/EditorPresentation.h"
#include "editor/EditorTimelineState.h"
#include "editor/EditorViewModel.h"
#include "editor/TimelineWaveform.h"

#include <QObject>
// QML_FOREIGN needs QQmlPrivate (qqml.h), not only the registration macros.
#include <QtQml/qqml.h>

// The editor model's types as the editor's views see them: made by the application, never by QML.

namespace qv::qml {

struct EditorViewModelForeign {
    Q_GADGET
    QML_FOREIGN(qv::EditorViewModel)
    QML_NAMED_ELEMENT(EditorViewModel)
    QML_UNCREATABLE("The editor model is made by the hand-over.")
};

struct EditorPresentationForeign {
    Q_GADGET
    QML_FOREIGN(qv::EditorPresentation)
    QML_NAMED_ELEMENT(EditorPresentation)
    QML_UNCREATABLE("Part of the editor model.")
};

struct EditorTimelineStateForeign {
    Q_GADGET
    QML_FOREIGN(qv::EditorTimelineState)
    QML_NAMED_ELEMENT(EditorTimelineState)
    QML_UNCREATABLE("Part of the editor model.")
};

struct EditorPlaybackForeign {
    Q_GADGET
    QML_FOREIGN(qv::EditorPlayback)
    QML_NAMED_ELEMENT(EditorPlayback)
    QML_UNCREATABLE("Part of the editor model.")
};

struct TimelineWaveformForeign {
    Q_GADGET
    QML_FOREIGN(qv::TimelineWaveform)
    QML_NAMED_ELEMENT(TimelineWaveform)
    QML_UNCREATABLE("Part of the editor model.")
};

} // namespace qv::qml
