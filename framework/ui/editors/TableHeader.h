#pragma once

// The table of the top-level elements of a data set, read-only: one row per element that
// passes the content filter (0 all, 1 patient, 2 study, 3 physician, 4 image elements), the
// zero-length filter and the private filter, in data-set order. Columns, by identifier:
// "Group", "Element", "Description", "VR", "Size", "Value"; Group and Element stay first and
// second, because the windows find a row's element from them. The rows are made again by
// reloadData, which callers send after every change of the header or the filters.

#include "core/CStringA.h"

#include <QAbstractTableModel>
#include <QString>

#include <utility>
#include <vector>

class CDicomHeader;
class CDicomTag;
class QCheckBox;
class QHBoxLayout;
class QTableView;

class TableHeader : public QAbstractTableModel
{
public:
    static constexpr int kColumnCount = 6;
    // The column identifiers, in column order.
    static const char* const kColumns[kColumnCount];

    explicit TableHeader(QObject* parent = nullptr);

    // A read-only row-selecting view of this table, owned by the parent, that the table
    // scrolls and selects in; single or extended selection.
    QTableView* createView(QWidget* parent, bool extendedSelection);
    // The row of the two filter check boxes "Hide zero length fields" and "Hide private
    // fields", owned by the parent; the caller connects them.
    static QHBoxLayout* createFilterRow(QWidget* parent, QCheckBox*& hideZeroLength, QCheckBox*& hidePrivate);

    void setHeader(CDicomHeader* header);
    CDicomHeader* header() const { return dicomHeader; }
    void setHeaderContent(long long content) { headerContent = content; }
    void setHideZeroLengthFields(bool hide) { hideZeroLengthFields = hide; }
    void setHidePrivateFields(bool hide) { hidePrivateFields = hide; }
    void setTableView(QTableView* view) { tableView = view; }

    // Rebuilds the rows from the header and the filters.
    void reloadData();
    // The number of rows shown.
    int count() const { return static_cast<int>(m_vRows.size()); }
    // The element of a row (null outside the rows or when it has gone from the header).
    CDicomTag* tagAtRow(int row) const;
    // The first row of the element, or -1.
    int rowOfTag(unsigned short group, unsigned short element) const;
    // The text of a cell by column identifier; an empty string for any other identifier.
    QString objectValueForTableColumn(const QString& identifier, int row) const;
    // Selects the row alone and scrolls it to the middle of the view.
    void ensureVisibleRow(int row);
    // The group and element written in a row's first two columns ("0x%04X"); false when the
    // row has none.
    bool tagOfRow(int row, unsigned short& group, unsigned short& element) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The character set that values are shown in.
    virtual CStringA codePage() const;

protected:
    CDicomHeader* dicomHeader = nullptr;
    long long headerContent = 0;
    bool hideZeroLengthFields = false;
    bool hidePrivateFields = false;
    QTableView* tableView = nullptr;

private:
    bool passes(const CDicomTag& tag) const;

    std::vector<std::pair<unsigned short, unsigned short>> m_vRows;
};
