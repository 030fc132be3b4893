#pragma once

// What the two windows that compare two whole files share: the element comparison table, the
// two files (owned by the window and freed when it closes, or when it goes without running),
// the Export to HTML button, the row selection tests use, and Close ending the run with 1.

#include "PlatformWindowController.h"

#include <memory>

class CDicomFile;
class QTableView;
class TableCompareFiles;

class FileComparisonWindow : public PlatformWindowController
{
public:
    ~FileComparisonWindow() override;

    // Replaces the table's selection by this row (-1 for none).
    void selectRow(long row);
    void onButtonClose();

    CDicomFile* pFile1 = nullptr;
    CDicomFile* pFile2 = nullptr;
    QPushButton* buttonExportToHTML = nullptr;
    TableCompareFiles* tableCompareFiles = nullptr;
    QTableView* tableView = nullptr;

protected:
    explicit FileComparisonWindow(std::string layoutName);

    // Hands the table to the window, which owns it from then on.
    void adoptTable(QDialog& window);
    // Frees both files (the table's rows, which point into them, go first); the run ends with
    // 1 however the window closes.
    void windowWillClose() override;

private:
    std::unique_ptr<TableCompareFiles> m_pUnparented;
};
