/*
 * Keeps one record per service ID and adds the start date and time to the cells that
 * NetworkRecordTable already provides.
 */
#include "TableNetworkReport.h"

#include <ctime>

TableNetworkReport::TableNetworkReport(QObject* parent) : NetworkRecordTable(parent) {}

QStringList TableNetworkReport::ColumnTitles()
{
    return TableNetworkActivity::ColumnIdentifiers() + QStringList{"Date", "Time"};
}

void TableNetworkReport::insertData(const MCServiceData& record)
{
    bool bFound = false;
    for (MCServiceData& entry : vcData)
        if (entry.GetServiceID() == record.GetServiceID())
        {
            // Overwritten in place, so an updated association keeps its row instead of moving to
            // the top.
            entry = record;
            bFound = true;
        }
    if (!bFound)
        vcData.push_back(record);
    reloadData();
}

void TableNetworkReport::tableSelectionChanged()
{
    // Calling an empty std::function would throw.
    if (onSelectionChanged)
        onSelectionChanged();
}

QString TableNetworkReport::cellText(const MCServiceData& record, const QString& column) const
{
    if (column != "Date" && column != "Time")
        return NetworkRecordTable::cellText(record, column);
    struct tm start = {};
    record.GetDateTime(start);
    // struct tm counts years from 1900 and months from 0: 124, 0 and 5 give "2024/01/05".
    if (column == "Date")
        return QString::asprintf("%04d/%02d/%02d", start.tm_year + 1900, start.tm_mon + 1, start.tm_mday);
    return QString::asprintf("%02d:%02d:%02d", start.tm_hour, start.tm_min, start.tm_sec);
}
