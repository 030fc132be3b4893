#pragma once

// The rows of the value comparison: value x of the first element beside value x of the
// second, one run of rows per numeric VR that either element has, each run reading both
// elements at that VR's width. Cells by column identifier ("#", "Left", "Right").

#include "ui/dialogs/NSCompareItem.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <vector>

class CDicomTag;

class TableCompareNumbers : public QAbstractTableModel
{
public:
    // Result codes of a row.
    static constexpr int kDifferent = 0;
    static constexpr int kEqual = 1;
    static constexpr int kMissing = 2;

    static const std::vector<QString>& columnIdentifiers();

    explicit TableCompareNumbers(QObject* parent = nullptr);

    void awakeFromNib();
    // Either may be null; rebuilds the rows.
    void setTag1(CDicomTag* pFirst, CDicomTag* pSecond);
    void createArray();
    long numberOfRowsInTableView() const { return static_cast<long>(theArray.size()); }
    // Empty for another identifier, a row past the list or a side without a value.
    std::optional<QString> objectValue(const QString& identifier, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    CDicomTag* pTag1 = nullptr;
    CDicomTag* pTag2 = nullptr;
    std::vector<NSCompareItem> theArray;
};
