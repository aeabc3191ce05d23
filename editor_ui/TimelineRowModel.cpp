#include "editor_ui/TimelineRowModel.h"

#include <optional>

namespace qv {

TimelineRowModel::TimelineRowModel(QList<QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent)
    , m_roleNames(std::move(roleNames)) {}

int TimelineRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TimelineRowModel::data(const QModelIndex& index, int role) const {
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= m_roleNames.size()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    return column < row.size() ? row[column] : QVariant();
}

QHash<int, QByteArray> TimelineRowModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roleNames.size(); ++i) {
        names.insert(Qt::UserRole + i, m_roleNames[i]);
    }
    return names;
}

QVariant TimelineRowModel::value(int row, const QString& role) const {
    const int column = static_cast<int>(m_roleNames.indexOf(role.toUtf8()));
    if (row < 0 || row >= count() || column < 0) {
        return {};
    }
    return data(index(row), Qt::UserRole + column);
}

void TimelineRowModel::setRows(std::vector<Row> rows) {
    const std::size_t kept = std::min(rows.size(), m_rows.size());
    // Changed rows first, as one span from the first to the last that differs.
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            if (!first) {
                first = i;
            }
            last = i;
        }
    }
    if (first) {
        emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)));
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), count(), static_cast<int>(rows.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(kept)),
                      std::make_move_iterator(rows.end()));
        endInsertRows();
        emit countChanged();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows(QModelIndex(), static_cast<int>(rows.size()), count() - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
        emit countChanged();
    }
}

} // namespace qv
