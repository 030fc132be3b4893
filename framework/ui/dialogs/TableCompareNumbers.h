#pragma once

// The rows of the value comparison: value x of the first element beside value x of the
// second, one run of rows per numeric VR that either element has, each run reading both
// elements at that VR's width. Cells by column identifier ("#", "Left", "Right").

#include "ui/dialogs/CompareTableModel.h"

#include <QString>

#include <optional>
#include <vector>

class CDicomTag;

class TableCompareNumbers : public CompareTableModel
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
    std::optional<QString> objectValue(const QString& identifier, long row) const override;

    CDicomTag* pTag1 = nullptr;
    CDicomTag* pTag2 = nullptr;

protected:
    const std::vector<QString>& identifiers() const override { return columnIdentifiers(); }
    // Every cell of a row in its code's colour: the file table's colour outside its value columns.
    QString colourColumn(const QString&) const override { return "#"; }
};
