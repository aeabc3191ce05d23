#include "editor/TimelineWaveform.h"

#include "media/AudioWaveform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace qv {

TimelineWaveform::TimelineWaveform(QObject* parent)
    : QObject(parent) {}

void TimelineWaveform::setSamples(QList<float> samples) {
    if (samples == m_samples) {
        return;
    }
    m_samples = std::move(samples);
    emit samplesChanged();
}

void TimelineWaveform::refresh(const std::filesystem::path& sessionDirectory) {
    QPointer<TimelineWaveform> self(this);
    auto* task = QRunnable::create([self, sessionDirectory] {
        const std::vector<float> values = loadWaveformSamples(sessionDirectory, kSampleCount);
        QList<float> samples(values.begin(), values.end());
        // Queued to the GUI thread, where the object lives; dropped there when it was destroyed meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, samples = std::move(samples)]() mutable {
                if (self) {
                    self->setSamples(std::move(samples));
                }
            },
            Qt::QueuedConnection);
    });
    // Below every other pool task: the waveform is not needed to open the editor.
    QThreadPool::globalInstance()->start(task, -10);
}

} // namespace qv
