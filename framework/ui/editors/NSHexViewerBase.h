#pragma once

// The base of every hex window: the hex view with its column header, the byte-count label and
// the value table, whose rows read the bytes at the view's cursor in every type. The base is
// never opened itself; each subclass builds its own window around buildHexPane.

#include "ui/editors/NSHexView.h"

#include "PlatformWindowController.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class NSHexViewHeader;
class QLabel;
class QTableView;

// The readings at the hex view's cursor: 13 rows, column 0 the type, column 1 the value.
class TableHexValue : public QAbstractTableModel
{
public:
    static constexpr int kRowCount = 13;

    void setHexView(NSHexView* view) { theHexView = view; }
    // Rereads every row.
    void reload();
    static QString rowLabel(int row);
    // The row's reading; none without a cursor (and always for the separator row 11).
    std::optional<QString> rowValue(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRowCount; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    NSHexView* theHexView = nullptr;
};

// Row backgrounds of the hex windows' tables, light or dark as the interface style says.
QColor HexTableRowColour(int row);

class NSHexViewerBase : public PlatformWindowController, public NSHexViewResponder
{
public:
    explicit NSHexViewerBase(std::string layoutName);
    ~NSHexViewerBase() override;

    void initialize();
    // The bytes to show (copied); before the window has loaded they are only stored.
    void setData(const uint8_t* data, uint64_t size);
    const std::vector<uint8_t>& data() const { return m_vData; }
    uint64_t dataSize() const { return m_vData.size(); }
    void hexValueChanged() override {}

    QLabel* textFieldSize = nullptr;
    NSHexView* hexView = nullptr;
    NSHexViewHeader* hexHeader = nullptr;
    TableHexValue* tableHexValue = nullptr;

protected:
    // The header strip, the hex view and the size label in one column.
    QWidget* buildHexPane(QWidget* parent);
    // A table over tableHexValue.
    QTableView* buildValueTable(QWidget* parent);
    void windowDidLoad() override;
    void windowWillClose() override;
    void showSize(uint64_t size);
    // Asks for a ".bin" file and writes the view's bytes to it; says so when there are none or
    // the file cannot be written. The window comes back to the front afterwards.
    void exportViewToFile();
    void bringToFront();

    std::vector<uint8_t> m_vData;
};
