#pragma once

// The differences between two data sets a caller hands over (a file and its changed copy) in
// the element comparison table, with the report of the file's changes. The window owns both
// files from the moment they are set and frees them when it closes.

#include "PlatformWindowController.h"

#include <memory>

class CDicomFile;
class QTableView;
class TableCompareFiles;

class NSReviewModifications : public PlatformWindowController
{
public:
    NSReviewModifications();
    ~NSReviewModifications() override;

    // Take ownership; called before the window loads.
    void setFirstFile(CDicomFile* pFile);
    void setSecondFile(CDicomFile* pFile);

    // Acts on the first selected row; answers whether it opened a closer comparison.
    bool onViewTag();
    void onButtonExportToHTMLFile();
    // Writes the report to an open descriptor; nothing unless both files are set.
    void exportDicomTagsInFile(int fd);
    void onButtonHelp();
    void onButtonClose();
    // Replaces the table's selection by this row (-1 for none).
    void selectRow(long row);

    CDicomFile* pFile1 = nullptr;
    CDicomFile* pFile2 = nullptr;
    QPushButton* buttonExportToHTML = nullptr;
    TableCompareFiles* tableCompareFiles = nullptr;
    QTableView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Frees both files; the run ends with 1 however the window closes.
    void windowWillClose() override;

private:
    std::unique_ptr<TableCompareFiles> m_pUnparented;
};
