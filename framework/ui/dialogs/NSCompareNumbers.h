#pragma once

// The numbers of two elements side by side, one value per row, coloured where the two differ
// or one has no value there. The elements belong to the caller's files.

#include "PlatformWindowController.h"

#include <memory>

class CDicomTag;
class QTableView;
class TableCompareNumbers;

class NSCompareNumbers : public PlatformWindowController
{
public:
    NSCompareNumbers();
    ~NSCompareNumbers() override;

    // Called before the window loads.
    void setTag1(CDicomTag* pFirst, CDicomTag* pSecond);
    void onButtonClose();

    CDicomTag* pTag1 = nullptr;
    CDicomTag* pTag2 = nullptr;
    TableCompareNumbers* tableCompareNumbers = nullptr;
    QTableView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The run ends with 1 however the window closes.
    void windowWillClose() override;

private:
    std::unique_ptr<TableCompareNumbers> m_pUnparented;
};
