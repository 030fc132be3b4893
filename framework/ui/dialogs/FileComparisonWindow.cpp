/*
 * Owns the comparison table and the two files for windows that compare whole files. The table
 * belongs to m_pUnparented until adoptTable hands it to the dialog, and the files are freed at
 * close or, failing that, by the destructor.
 */
#include "ui/dialogs/FileComparisonWindow.h"

#include "file/CDicomFile.h"
#include "ui/dialogs/ComparisonWindowParts.h"
#include "ui/dialogs/TableCompareFiles.h"

FileComparisonWindow::FileComparisonWindow(std::string layoutName)
    : PlatformWindowController(std::move(layoutName)), tableCompareFiles(new TableCompareFiles),
      m_pUnparented(tableCompareFiles)
{
    tableCompareFiles->awakeFromNib();
}

FileComparisonWindow::~FileComparisonWindow()
{
    // A window that never ran still owns what it was given.
    delete pFile1;
    delete pFile2;
}

void FileComparisonWindow::adoptTable(QDialog& window)
{
    // The parent is set before the release; if both the dialog and m_pUnparented owned the table,
    // it would be deleted twice.
    tableCompareFiles->setParent(&window);
    (void)m_pUnparented.release();
}

void FileComparisonWindow::windowWillClose()
{
    tableCompareFiles->setFirstFile(nullptr);
    tableCompareFiles->setSecondFile(nullptr);
    delete pFile1;
    delete pFile2;
    // Nulled so that the destructor's deletes do nothing after a close.
    pFile1 = nullptr;
    pFile2 = nullptr;
    setCloseCode(1);
    PlatformWindowController::windowWillClose();
}

void FileComparisonWindow::selectRow(long row)
{
    window();
    SelectComparisonRow(*tableView, row);
}

void FileComparisonWindow::onButtonClose()
{
    closeWindow(1);
}
