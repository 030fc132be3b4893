#pragma once

// The table of the report window: one row per finished association, newest first, with the
// columns of the activity table and the start date and time. Main thread only.

#include "TableNetworkActivity.h"

#include <functional>

class TableNetworkReport : public NetworkRecordTable
{
    Q_OBJECT
public:
    explicit TableNetworkReport(QObject* parent = nullptr);

    // Overwrites the row of the record's service ID, or appends the record when none has it.
    void insertData(const MCServiceData& record);
    void tableSelectionChanged() override;

    // The column titles: those of the activity table, then "Date" and "Time".
    static QStringList ColumnTitles();
    QStringList ColumnNames() const override { return ColumnTitles(); }

    // What the report window does when the selection changes.
    std::function<void()> onSelectionChanged;

protected:
    QString cellText(const MCServiceData& record, const QString& column) const override;
};
