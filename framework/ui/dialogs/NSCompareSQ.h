#pragma once

// Two sequence elements compared item by item: a chooser picks the item number and the table
// shows that item of both sequences side by side. A double click on a row opens the closer
// comparison of a nested sequence or of numbers. Everything is borrowed from the caller.

#include "PlatformWindowController.h"

#include <memory>

class CDicomFile;
class CDicomTag;
class QComboBox;
class QTableView;
class TableCompareSQ;

class NSCompareSQ : public PlatformWindowController
{
public:
    NSCompareSQ();
    ~NSCompareSQ() override;

    // Called before the window loads.
    void setFirstFile(CDicomFile* pFile) { pFile1 = pFile; }
    void setSecondFile(CDicomFile* pFile) { pFile2 = pFile; }
    void setTag1(CDicomTag* pFirst, CDicomTag* pSecond);

    void onComboBlockChanged();
    // Acts on the first selected row; answers whether it opened a closer comparison.
    bool onViewTag();
    void onButtonHelp();
    void onButtonClose();
    // Replaces the table's selection by this row (-1 for none).
    void selectRow(long row);

    CDicomFile* pFile1 = nullptr;
    CDicomFile* pFile2 = nullptr;
    CDicomTag* pTag1 = nullptr;
    CDicomTag* pTag2 = nullptr;
    QComboBox* comboBlock = nullptr;
    TableCompareSQ* tableCompareSQ = nullptr;
    QTableView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The run ends with 1 however the window closes; nothing is freed.
    void windowWillClose() override;

private:
    // Shows item x (from 0) of both sequences.
    void showItem(unsigned long x);
    std::unique_ptr<TableCompareSQ> m_pUnparented;
};
