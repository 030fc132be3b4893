/*
 * Shows the values of two numeric elements in one table. setTag1 only stores the pointers;
 * windowDidLoad passes them on to the table, so elements set after loading do not reach it. They
 * must outlive the window's use of them.
 */
#include "ui/dialogs/NSCompareNumbers.h"

#include "ui/dialogs/ComparisonWindowParts.h"
#include "ui/dialogs/TableCompareNumbers.h"

#include <QVBoxLayout>

NSCompareNumbers::NSCompareNumbers()
    : PlatformWindowController("NSCompareNumbers"), tableCompareNumbers(new TableCompareNumbers),
      m_pUnparented(tableCompareNumbers)
{
    tableCompareNumbers->awakeFromNib();
}

NSCompareNumbers::~NSCompareNumbers() = default;

void NSCompareNumbers::setTag1(CDicomTag* pFirst, CDicomTag* pSecond)
{
    pTag1 = pFirst;
    pTag2 = pSecond;
}

void NSCompareNumbers::buildWindow(QDialog& window)
{
    window.setWindowTitle("Compare Values");
    // The dialog becomes the parent before m_pUnparented lets go, so the table has an owner
    // throughout and is deleted once.
    tableCompareNumbers->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    tableView = NewComparisonTable(window, *tableCompareNumbers, 420, 360);
    layout->addWidget(tableView);
    const ComparisonButtons buttons = AddComparisonButtons(*this, window, false);
    QObject::connect(buttons.close, &QPushButton::clicked, [this] { onButtonClose(); });
    layout->addWidget(buttons.box);
}

void NSCompareNumbers::windowDidLoad()
{
    tableCompareNumbers->setTag1(pTag1, pTag2);
}

void NSCompareNumbers::onButtonClose()
{
    closeWindow(1);
}

void NSCompareNumbers::windowWillClose()
{
    setCloseCode(1);
    PlatformWindowController::windowWillClose();
}
