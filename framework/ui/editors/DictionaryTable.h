#pragma once

// A table of dictionary entries whose columns are named "Group", "Element", "VR" and
// "Description"; each window gives its own column order and the entry of each row.

#include <QAbstractTableModel>

#include <array>
#include <cstdint>

class DictionaryTable : public QAbstractTableModel
{
public:
    struct Entry
    {
        unsigned short group = 0;
        unsigned short element = 0;
        QString vr;
        QString description;
    };

    explicit DictionaryTable(const std::array<const char*, 4>& columns) : m_columns(columns) {}

    // A column's text by its identifier; empty for another identifier or beyond the rows.
    QString objectValue(const QString& identifier, uint64_t row) const;

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    // False beyond the rows.
    virtual bool entryAt(uint64_t row, Entry& entry) const = 0;

private:
    std::array<const char*, 4> m_columns;
};
