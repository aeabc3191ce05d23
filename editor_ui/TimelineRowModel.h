#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qv {

// A list of the timeline's laid-out items (segment blocks, zoom chips, ruler labels and ticks) for QML
// delegates: fixed named roles, rows of values in role order. A new layout is applied in place: rows whose
// values changed report a data change, rows are added or removed at the end only, so delegates that stay
// are kept instead of being rebuilt on every pass. GUI thread only.
class TimelineRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by TimelineController")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    explicit TimelineRowModel(QList<QByteArray> roleNames, QObject* parent = nullptr);

    using Row = QVariantList;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const std::vector<Row>& rows() const { return m_rows; }
    // The value of `role` (by name) in row `row`; invalid when either is out of range.
    Q_INVOKABLE QVariant value(int row, const QString& role) const;
    void setRows(std::vector<Row> rows);

signals:
    void countChanged();

private:
    QList<QByteArray> m_roleNames;
    std::vector<Row> m_rows;
};

} // namespace qv
