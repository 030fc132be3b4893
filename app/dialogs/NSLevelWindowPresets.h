#pragma once

// The editor of the window/level presets: the live process-wide list in a table, reordered,
// inserted, changed, deleted and applied to the active series. OK stores the list; Cancel
// reloads the stored one.

#include "PlatformWindowController.h"

#include <QAbstractTableModel>

class CDicomSeries;
class QTableView;

// The table's data source: every answer reads g_arLevelWindows, it keeps no copy.
class TableLevelWindow : public QAbstractTableModel
{
public:
    explicit TableLevelWindow(QObject* parent = nullptr);

    void setTableView(QTableView* view) { tableView = view; }
    int count() const;
    void reloadData();
    // The first selected row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);
    void selectLastRow();
    void selectPreviousOfRow(int row);
    void moveSelectionFirst();
    void moveSelectionUp();
    void moveSelectionDown();
    void moveSelectionLast();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The text of a cell as the table shows it ("" beyond the list).
    QString objectValueForTableColumn(int column, int row) const;

private:
    // Moves the preset at row from to row to, the ones between shifting by one.
    void move(int from, int to);
    QTableView* tableView = nullptr;
};

class NSLevelWindowPresets : public PlatformWindowController
{
public:
    NSLevelWindowPresets();

    // The series the Apply button sets; null when none (before the window loads).
    void setSeries(CDicomSeries* series) { pSeries = series; }

    void enableButtons();
    void onSelectionChanged() { enableButtons(); }
    void onButtonMoveFirst();
    void onButtonMoveUp();
    void onButtonMoveDown();
    void onButtonMoveLast();
    void onButtonEditRow();
    void onButtonInsertRow();
    void onButtonDeleteRow();
    void onButtonApplyWindow();
    void onButtonOK() override;

    TableLevelWindow* tableLevelWindow = nullptr;
    QTableView* tableView = nullptr;
    QPushButton* buttonFirst = nullptr;
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonLast = nullptr;
    QPushButton* buttonInsertRow = nullptr;
    QPushButton* buttonEditRow = nullptr;
    QPushButton* buttonDeleteRow = nullptr;
    QPushButton* buttonApplyWindow = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    CDicomSeries* pSeries = nullptr;
};
