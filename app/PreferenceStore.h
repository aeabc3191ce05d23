#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace qv {

/// The user's preference store: typed reads and writes of the system's own keys over QSettings.
///
/// QSettings' INI files keep no value types (a double comes back as text), so every read converts the
/// stored value itself and says "none" when it cannot: the caller then keeps its default. Nothing here
/// throws. Values are written at once and flushed by sync(). Use it on one thread.
class PreferenceStore {
public:
    /// The user's own store: "Quorvane/Quorvane.conf" in the user's configuration folder.
    PreferenceStore();
    /// A store in the INI file at `filePath` (tests use a temporary one).
    explicit PreferenceStore(const QString& filePath);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    /// The file the store lives in.
    QString fileName() const;

    bool contains(const QString& key) const;

    /// The stored text; none when nothing, or something other than text, is stored.
    std::optional<QString> string(const QString& key) const;
    /// The stored number; none when nothing is stored or the value is not a finite number.
    std::optional<double> number(const QString& key) const;
    /// The stored Boolean: a Boolean, "true"/"false" in any case, or a number (non-zero is true);
    /// none for anything else.
    std::optional<bool> boolean(const QString& key) const;
    /// The stored bytes; none when nothing, or no byte value, is stored.
    std::optional<QByteArray> data(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setNumber(const QString& key, double value);
    void setBoolean(const QString& key, bool value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Lists (the region selector's last region): stored as a list of texts, read back as a list of
    // variants; none when nothing, or a single value instead of a list, is stored.
    std::optional<QVariantList> list(const QString& key) const;
    void setList(const QString& key, const QStringList& value);

    /// Writes pending changes to the file and reads changes made by other processes. The first write
    /// that fails goes to the write-failure handler with its reason; later ones are not said again.
    void sync();

    /// Told once, with the reason, when the settings could not be written.
    void setWriteFailureHandler(std::function<void(const QString& reason)> handler);
    /// Why the file cannot be written (its folder is a file, is not writable, …), found without writing;
    /// none when nothing stands in the way.
    std::optional<QString> writeProblem() const;

private:
    std::unique_ptr<QSettings> m_settings;
    std::function<void(const QString&)> m_writeFailure;
    bool m_saidWriteFailure = false;
};

} // namespace qv
