#pragma once

// The series table of the network tab: the series of the study chosen in the study table, as
// the series query answered them.

#include "TableQueryStudy.h"

class TableQuerySeries : public TableQueryResults
{
    Q_OBJECT
public:
    explicit TableQuerySeries(QObject* parent = nullptr);

    // Replaces the copy by a copy of the list (none for null), reloads and selects row 0.
    void setResults(const std::vector<MCNetFieldArray>* results);
    const std::vector<MCNetFieldArray>& results() const override { return vcResultsSeries; }

    std::vector<MCNetFieldArray> vcResultsSeries;
};
