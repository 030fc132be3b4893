#pragma once

// What the comparison tables have in common: a list of compared rows shown as a Qt table whose
// columns are named by identifier. Subclasses give the identifiers, the text of a cell and the
// column whose colour a cell takes; rows are rebuilt whole by the subclass.

#include "ui/dialogs/NSCompareItem.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <vector>

class CompareTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    long numberOfRowsInTableView() const { return static_cast<long>(theArray.size()); }
    // Empty for another identifier, a row past the list or a side without a value.
    virtual std::optional<QString> objectValue(const QString& identifier, long row) const = 0;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::vector<NSCompareItem> theArray;

protected:
    virtual const std::vector<QString>& identifiers() const = 0;
    // The column whose colour the cells of this column take (by default its own).
    virtual QString colourColumn(const QString& identifier) const { return identifier; }
    // The optional text of a row's value as a cell shows it.
    static std::optional<QString> CellText(const std::optional<std::string>& value);
};
