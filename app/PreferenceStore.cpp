#include "app/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace qv {

PreferenceStore::PreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Quorvane"), QStringLiteral("Quorvane"))) {}

PreferenceStore::PreferenceStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::fileName() const {
    return m_settings->fileName();
}

bool PreferenceStore::contains(const QString& key) const {
    return m_settings->contains(key);
}

std::optional<QString> PreferenceStore::string(const QString& key) const {
    const QVariant value = m_settings->value(key);
    // An INI file gives back every scalar as text; byte arrays and lists keep their own types.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> PreferenceStore::number(const QString& key) const {
    const QVariant value = m_settings->value(key);
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::Bool:
        number = value.toBool() ? 1.0 : 0.0;
        ok = true;
        break;
    default:
        break;
    }
    // A non-finite value would spread into layout and drawing; it counts as unreadable.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> PreferenceStore::boolean(const QString& key) const {
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() != QMetaType::QString) {
        if (const auto n = number(key)) {
            return *n != 0;
        }
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool ok = false;
    const double n = text.toDouble(&ok);
    if (ok && std::isfinite(n)) {
        return n != 0;
    }
    return std::nullopt;
}

std::optional<QByteArray> PreferenceStore::data(const QString& key) const {
    const QVariant value = m_settings->value(key);
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

void PreferenceStore::setString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::setNumber(const QString& key, double value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::setBoolean(const QString& key, bool value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::setData(const QString& key, const QByteArray& value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::remove(const QString& key) {
    m_settings->remove(key);
}

void PreferenceStore::sync() {
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError && !m_saidWriteFailure && m_writeFailure) {
        m_saidWriteFailure = true;
        const std::optional<QString> problem = writeProblem();
        m_writeFailure(problem.value_or(QStringLiteral("%1 could not be written.").arg(fileName())));
    }
}

void PreferenceStore::setWriteFailureHandler(std::function<void(const QString&)> handler) {
    m_writeFailure = std::move(handler);
}

std::optional<QString> PreferenceStore::writeProblem() const {
    const QFileInfo file(fileName());
    auto systemError = [](const QString& path) {
        return QStringLiteral("%1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    };
    // The nearest part of the path that exists must be a folder the file's own folder can be made in.
    QFileInfo existing(file.absolutePath());
    while (!existing.exists() && !existing.isRoot() &&
           existing.absolutePath() != existing.absoluteFilePath()) {
        existing = QFileInfo(existing.absolutePath());
    }
    if (!existing.isDir()) {
        return QStringLiteral("%1 is not a folder.").arg(existing.absoluteFilePath());
    }
    if (::access(QFile::encodeName(existing.absoluteFilePath()).constData(), W_OK | X_OK) != 0) {
        return systemError(existing.absoluteFilePath());
    }
    if (file.isDir()) {
        return QStringLiteral("%1 is a folder.").arg(file.absoluteFilePath());
    }
    if (file.exists() && ::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0) {
        return systemError(file.absoluteFilePath());
    }
    return std::nullopt;
}

// Lists (the region selector's last region).

std::optional<QVariantList> PreferenceStore::list(const QString& key) const {
    const QVariant value = m_settings->value(key);
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value.toList();
}

void PreferenceStore::setList(const QString& key, const QStringList& value) {
    m_settings->setValue(key, value);
}

} // namespace qv
