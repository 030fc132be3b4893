#pragma once

// The import chooser: the open series in a table, the first one chosen at start, a preview of
// the first selected one. OK answers the selected rows in vSelected (ascending); the caller
// reads them after the run. The list is borrowed and must outlive the dialog's use.

#include "PlatformWindowController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDicomSeries;
class QDialogButtonBox;
class QTableView;
class TableImportSeries;

class NSImportSeries : public PlatformWindowController
{
public:
    // Shows a series' preview over the chooser's window and returns when it closes; without
    // one installed Preview opens the series preview window.
    using PreviewPresenter = std::function<void(QDialog& owner, CDicomSeries& series)>;
    static void setPreviewPresenter(PreviewPresenter presenter);

    NSImportSeries();
    ~NSImportSeries() override;

    // Called before the window loads.
    void setSeries(std::vector<CDicomSeries*>* pvSeries);

    void onTableSelectionChanged();
    void onButtonPreview();
    void onButtonOK() override;
    void onButtonCancel() override;

    // Replaces the table's selection by these rows (a person's clicks, the scripts of tests).
    void selectRows(const std::vector<long>& rows);
    std::vector<long> selectedRows() const;

    std::vector<int64_t> vSelected;
    QPushButton* buttonPreview = nullptr;
    QTableView* tableView = nullptr;
    TableImportSeries* tableImportSeries = nullptr;

protected:
    NSImportSeries(std::string layoutName, TableImportSeries* table);
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The chooser's own buttons beside Preview.
    virtual void addButtons(QDialogButtonBox&) {}
    virtual void enableButtons(bool bHasRows);

    std::vector<CDicomSeries*>* pvSeries = nullptr;

private:
    TableImportSeries* m_pTable = nullptr;
    // Held until the window takes it as its child.
    std::unique_ptr<TableImportSeries> m_pUnparented;
};
