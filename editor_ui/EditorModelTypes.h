#pragma once

#include "editor/PreviewPlayback.h"
#include "editor/PreviewPresentation.h"
#include "editor/PreviewTimelineState.h"
#include "editor/PreviewViewModel.h"
#include "editor/TimelineWaveform.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The editor model's types as the editor's views see them: made by the application, never by QML.

namespace qv::qml {

struct PreviewViewModelForeign {
    Q_GADGET
    QML_FOREIGN(qv::PreviewViewModel)
    QML_NAMED_ELEMENT(PreviewViewModel)
    QML_UNCREATABLE("The editor model is made by the hand-over.")
};

struct PreviewPresentationForeign {
    Q_GADGET
    QML_FOREIGN(qv::PreviewPresentation)
    QML_NAMED_ELEMENT(PreviewPresentation)
    QML_UNCREATABLE("Part of the editor model.")
};

struct PreviewTimelineStateForeign {
    Q_GADGET
    QML_FOREIGN(qv::PreviewTimelineState)
    QML_NAMED_ELEMENT(PreviewTimelineState)
    QML_UNCREATABLE("Part of the editor model.")
};

struct PreviewPlaybackForeign {
    Q_GADGET
    QML_FOREIGN(qv::PreviewPlayback)
    QML_NAMED_ELEMENT(PreviewPlayback)
    QML_UNCREATABLE("Part of the editor model.")
};

struct TimelineWaveformForeign {
    Q_GADGET
    QML_FOREIGN(qv::TimelineWaveform)
    QML_NAMED_ELEMENT(TimelineWaveform)
    QML_UNCREATABLE("Part of the editor model.")
};

} // namespace qv::qml
