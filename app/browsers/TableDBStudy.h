#pragma once

// The study result table of the database tab: its own copy of the found studies, one row per
// study. The series of a study are loaded into the table's copy of its record when the row
// is selected.

#include "DBResultTable.h"

#include "database/NSDBRecords.h"

#include <vector>

class TableDBStudy : public DBResultTable
{
    Q_OBJECT
public:
    explicit TableDBStudy(QObject* parent = nullptr);

    // Replaces the copy, reloads the table and selects row 0 alone.
    void setResults(const std::vector<NSDBStudy>* results);
    int numberOfRowsInTableView() const override { return static_cast<int>(vcResultsStudy.size()); }
    QString objectValue(const QString& identifier, int row) const override;
    void reload();

    std::vector<NSDBStudy> vcResultsStudy;
};
