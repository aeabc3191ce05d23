#pragma once

#include <QList>
#include <QObject>

#include <filesystem>

namespace qv {

// The timeline's audio waveform of the open session: computed once, off the GUI thread at low priority,
// and stored on the GUI thread. `samples` is empty until then and stays empty when the session has no
// usable audio; otherwise it holds kSampleCount values in [0, 1] whose loudest is 1 (all 0 for silence).
// A store notifies only when the values change (a session without sound stays empty and silent).
class TimelineWaveform : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<float> samples READ samples NOTIFY samplesChanged FINAL)

public:
    static constexpr int kSampleCount = 200;

    explicit TimelineWaveform(QObject* parent = nullptr);

    const QList<float>& samples() const { return m_samples; }
    void setSamples(QList<float> samples);

    // Starts the computation for a session folder; the result is stored when it is done (and dropped when
    // this object is gone by then). Nothing cancels it.
    void refresh(const std::filesystem::path& sessionDirectory);

signals:
    void samplesChanged();

private:
    QList<float> m_samples;
};

} // namespace qv
