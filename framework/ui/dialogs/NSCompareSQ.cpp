/*
 * Compares two sequence elements one item at a time. The combo box lists item numbers from 1, and
 * a choice runs showItem, which gives the table both character sets and the two items at that
 * zero-based index. A double click goes back through NSCompareFiles::openChosenDetail, so a nested
 * sequence can open another window of this kind.
 */
#include "ui/dialogs/NSCompareSQ.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/ComparisonWindowParts.h"
#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/TableCompareSQ.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// A side's character set: its file's, unless the sequence's first item names its own.
CStringA CharacterSetOf(CDicomFile& file, CDicomTag& sequence)
{
    if (CDicomTag* pTag = file.GetSQTag(&sequence, 0, 0x0008, 0x0005))
    {
        CStringA own = pTag->DataToCString("ISO_IR 100");
        // Padding is not part of the character set's name, so it is cut off.
        own.Trim();
        return own;
    }
    return file.GetCodePageString();
}

// An index past the end gives null. With 3 items against 1, the second item is shown with nothing
// on the second side.
CDicomTag* ItemOf(CDicomTag& sequence, unsigned long x)
{
    return x < sequence.GetSQTagCount() ? sequence.GetSQTag(x) : nullptr;
}
} // namespace

NSCompareSQ::NSCompareSQ()
    : PlatformWindowController("NSCompareSQ"), tableCompareSQ(new TableCompareSQ), m_pUnparented(tableCompareSQ)
{
    tableCompareSQ->awakeFromNib();
}

NSCompareSQ::~NSCompareSQ() = default;

void NSCompareSQ::setTag1(CDicomTag* pFirst, CDicomTag* pSecond)
{
    pTag1 = pFirst;
    pTag2 = pSecond;
}

void NSCompareSQ::buildWindow(QDialog& window)
{
    window.setWindowTitle("Compare Sequences");
    tableCompareSQ->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    comboBlock = new QComboBox(&window);
    QObject::connect(comboBlock, &QComboBox::currentIndexChanged, [this] { onComboBlockChanged(); });
    layout->addWidget(comboBlock);

    tableView = NewComparisonTable(window, *tableCompareSQ, 900, 360);
    layout->addWidget(tableView);
    const ComparisonButtons buttons = AddComparisonButtons(*this, window, true);
    QObject::connect(buttons.help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttons.close, &QPushButton::clicked, [this] { onButtonClose(); });
    layout->addWidget(buttons.box);
}

void NSCompareSQ::windowDidLoad()
{
    {
        // clear, the first addItem and setCurrentIndex can each change the current index, which
        // would run onComboBlockChanged on a half-filled list. The inner scope lifts the block
        // again before showItem.
        const QSignalBlocker quiet(comboBlock);
        comboBlock->clear();
        if (pFile1 == nullptr || pFile2 == nullptr || pTag1 == nullptr || pTag2 == nullptr)
            return;
        // The larger count is used so that extra items on either side can be reached: 3 against 1
        // lists 1 to 3.
        const unsigned long k = std::max(pTag1->GetSQTagCount(), pTag2->GetSQTagCount());
        for (unsigned long i = 1; i <= k; ++i)
            comboBlock->addItem(QString::number(i));
        comboBlock->setCurrentIndex(k > 0 ? 0 : -1);
    }
    // The signal was blocked above, so the first item is shown by a direct call. If both sequences
    // are empty, both items are null.
    showItem(0);
    QObject::connect(tableView, &QTableView::doubleClicked, [this] { onViewTag(); });
}

void NSCompareSQ::showItem(unsigned long x)
{
    // The character sets come from the first items whichever item is shown.
    tableCompareSQ->setCodePage1(CharacterSetOf(*pFile1, *pTag1));
    tableCompareSQ->setCodePage2(CharacterSetOf(*pFile2, *pTag2));
    // Given last, so the character sets are in place by the time the table gets the items to
    // decode.
    tableCompareSQ->setTag1(ItemOf(*pTag1, x), ItemOf(*pTag2, x));
}

void NSCompareSQ::onComboBlockChanged()
{
    const int x = comboBlock->currentIndex();
    // Qt gives -1 when nothing is chosen, which the cast below would turn into a huge index.
    if (x < 0 || pFile1 == nullptr || pFile2 == nullptr || pTag1 == nullptr || pTag2 == nullptr)
        return;
    showItem(static_cast<unsigned long>(x));
}

void NSCompareSQ::selectRow(long row)
{
    // tableView is null until buildWindow has run, so the window is asked for first.
    window();
    SelectComparisonRow(*tableView, row);
}

bool NSCompareSQ::onViewTag()
{
    return NSCompareFiles::openChosenDetail(*window(), pFile1, pFile2, *tableView, *tableCompareSQ) !=
           NSCompareFiles::Detail::None;
}

void NSCompareSQ::onButtonHelp()
{
    HelpBook::Open("utilities_compare_files");
}

void NSCompareSQ::onButtonClose()
{
    closeWindow(1);
}

void NSCompareSQ::windowWillClose()
{
    setCloseCode(1);
    PlatformWindowController::windowWillClose();
}
