#pragma once

// The result tables of the network tab's queries: each keeps its own copy of the answers it
// shows, one row per answer, and decodes every cell with the answer's own character set.
// TableQueryStudy lists the studies a node found; the selection decides what is retrieved,
// exported and whose series are asked for.

#include "DBResultTable.h"

#include "network/MCNetFieldArray.h"

#include <QColor>

#include <string>
#include <vector>

// The shared part of both query tables: which element a column shows and how.
class TableQueryResults : public DBResultTable
{
    Q_OBJECT
public:
    enum class Shown
    {
        Number, // the row number, "%4ld"
        Text,
        Date, // eight digits shown as year/month/day
        Time, // "hh:mm:ss" or "hh:mm", without fraction
    };
    struct Column
    {
        const char* identifier;
        unsigned short group;
        unsigned short element;
        Shown shown;
    };

    TableQueryResults(std::vector<Column> columns, QObject* parent);

    // The results the table shows.
    virtual const std::vector<MCNetFieldArray>& results() const = 0;
    int numberOfRowsInTableView() const override { return static_cast<int>(results().size()); }
    // The cell of the column with that identifier; empty for another identifier or a row
    // outside the list.
    QString objectValue(const QString& identifier, int row) const override;
    QString objectValueForTableColumn(const QString& identifier, int row) const { return objectValue(identifier, row); }
    // The background a row's cells draw: alternating, darker in the dark appearance.
    static QColor willDisplayCell(int row);
    std::vector<long> selectedRowIndexes() const;

    QVariant data(const QModelIndex& index, int role) const override;
    // Rows of a query the node did not finish: each cell says so in its tool tip.
    void setPartial(bool bPartial) { m_bPartial = bPartial; }
    bool isPartial() const { return m_bPartial; }
    static constexpr const char* PARTIAL_TIP = "Partial result: the node did not finish the query";

    // An element's value as text, decoded with the answer's Specific Character Set; values are
    // read up to their first NUL and at most 511 bytes, trailing padding removed.
    static std::string DecodedValue(const MCNetFieldArray& result, unsigned short group, unsigned short element);

protected:
    // Replaces the list under a model reset and selects row 0 when there is one.
    template <typename Assign> void replaceResults(Assign assign)
    {
        beginResetModel();
        assign();
        endResetModel();
        selectItem(0);
    }

private:
    std::vector<Column> m_vColumns;
    bool m_bPartial = false;
};

class TableQueryStudy : public TableQueryResults
{
    Q_OBJECT
public:
    explicit TableQueryStudy(QObject* parent = nullptr);

    // Replaces the copy by a copy of the list (none for null), reloads and selects row 0.
    void setResults(const std::vector<MCNetFieldArray>* results);
    const std::vector<MCNetFieldArray>& results() const override { return vcResultsStudy; }
    // The result at the last selected row; null without a selection.
    const MCNetFieldArray* getSelectedItem() const;

    std::vector<MCNetFieldArray> vcResultsStudy;
};
