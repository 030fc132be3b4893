/*
 * Edits a DICOM sequence item by item: a chooser picks the item, and a table shows its elements
 * through pSubFile, a small file object rebuilt by setSQTag. Two kinds of change must be told
 * apart. Inserting or deleting items and editing elements write to pSQTag at once, while deleting
 * and pasting elements change only pSubFile until onButtonOK carries them into the shown item. The
 * lengths are recalculated after such changes unless the sequence has undefined length. A second
 * small window asks which kind of length a sequence should have.
 */
#include "ui/editors/NSTagSQEditor.h"

#include "ui/common/DialogButtons.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSInsertTag.h"
#include "ui/editors/TableEditHeader.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace
{
constexpr unsigned int kUndefinedLength = 0xFFFFFFFFu;
}

NSTagSQEditor::NSTagSQEditor() : NSElementTableWindow("NSTagSQEditor") {}

NSTagSQEditor::~NSTagSQEditor() = default;

// The sequence and the file are held as plain pointers and used until the window is finished, so
// both must outlive it. Either may be null, and the methods below test for that.
void NSTagSQEditor::setDicomTag(CDicomTag* sequence, CDicomFile* file, const CStringA& codePage)
{
    pSQTag = sequence;
    pDicomFile = file;
    strCodePage = codePage;
    // Decided once, from the length the sequence arrives with, since updateSequenceLength later
    // writes that same length.
    bExplicitSize = sequence == nullptr || sequence->GetLongSize() != kUndefinedLength;
    if (sequence != nullptr)
        theDescription = QString::fromUtf8(static_cast<const char*>(sequence->GetDescription()));
}

void NSTagSQEditor::buildWindow(QDialog& window)
{
    window.setWindowTitle("Sequence Editor");
    auto* layout = new QVBoxLayout(&window);
    tagDescription = new QGroupBox(&window);
    auto* inner = new QVBoxLayout(tagDescription);
    auto* items = new QHBoxLayout;
    comboBlock = new QComboBox(tagDescription);
    buttonInsertBlock = new QPushButton("Insert Item", tagDescription);
    buttonDeleteBlock = new QPushButton("Delete Item", tagDescription);
    for (QPushButton* button : {buttonInsertBlock, buttonDeleteBlock})
        button->setAutoDefault(false);
    items->addWidget(new QLabel("Item:", tagDescription));
    items->addWidget(comboBlock);
    items->addWidget(buttonInsertBlock);
    items->addWidget(buttonDeleteBlock);
    items->addStretch();
    inner->addLayout(items);
    // Choosing another item rebuilds the table. fillChooser blocks this signal while it refills
    // the box.
    QObject::connect(comboBlock, &QComboBox::currentIndexChanged, [this] { setSQTag(); });
    QObject::connect(buttonInsertBlock, &QPushButton::clicked, [this] { onButtonInsertBlock(); });
    QObject::connect(buttonDeleteBlock, &QPushButton::clicked, [this] { onButtonDeleteBlock(); });
    buildTable(window, *inner);
    buildElementButtons(window, *inner);
    layout->addWidget(tagDescription);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSTagSQEditor::windowDidLoad()
{
    setCloseCode(CloseCancel);
    pSubFile.reset();
    tagDescription->setTitle(theDescription);
    fillChooser(0);
    // fillChooser emits no signal, so the first item has to be loaded explicitly.
    setSQTag();
}

void NSTagSQEditor::windowWillClose()
{
    NSElementTableWindow::windowWillClose();
    // The table holds a plain pointer to pSubFile, so it has to let go before pSubFile is
    // destroyed below.
    tableHeader->setHeader(nullptr);
    tableHeader->reloadData();
    pSubFile.reset();
}

// Refills the box with the numbers 1 to n; the index behind them starts at 0. The caller has to
// run setSQTag afterwards, because the change of index is not signalled.
void NSTagSQEditor::fillChooser(int select)
{
    // Without the block, clear and the first addItem would each run setSQTag on a half-filled box.
    const QSignalBlocker block(comboBlock);
    comboBlock->clear();
    const unsigned long n = pSQTag != nullptr ? pSQTag->GetSQTagCount() : 0;
    for (unsigned long i = 1; i <= n; ++i)
        comboBlock->addItem(QString::number(i));
    // A selection past the end is cut to the last item: 5 of 3 items gives index 2. Without items
    // the index is -1.
    comboBlock->setCurrentIndex(n > 0 ? std::min<int>(select, static_cast<int>(n) - 1) : -1);
}

// Null without a sequence, without a choice, or when the index no longer fits the sequence, so
// callers need only this one test.
CDicomTag* NSTagSQEditor::selectedItem() const
{
    const int index = comboBlock != nullptr ? comboBlock->currentIndex() : -1;
    if (pSQTag == nullptr || index < 0 || static_cast<unsigned long>(index) >= pSQTag->GetSQTagCount())
        return nullptr;
    return pSQTag->GetSQTag(static_cast<unsigned long>(index));
}

// Rebuilds pSubFile from the chosen item and shows it. Changes held only in the previous pSubFile
// are dropped, so the handlers for deleting and pasting elements refresh the table without calling
// this.
void NSTagSQEditor::setSQTag()
{
    // From here the table still refers to the destroyed object, so both paths below give it a new
    // header before they reload it.
    pSubFile.reset();
    CDicomTag* item = selectedItem();
    if (item == nullptr)
    {
        tableHeader->setHeader(nullptr);
        reloadTable();
        return;
    }
    // An item without elements gets no pSubFile, and the table is then given a null header;
    // onButtonPasteTag creates the object when it is needed.
    if (item->GetSQTagCount() > 0)
    {
        pSubFile = std::make_unique<CDicomFile>();
        pSubFile->SetImplicitVR(pDicomFile != nullptr && pDicomFile->IsImplicitVR());
        bool bGroupLength = false;
        // Element 0000 of a group is its group length. pSubFile is told whether the item has one.
        for (unsigned long i = 0; i < item->GetSQTagCount(); ++i)
            if (const CDicomTag* tag = item->GetSQTag(i); tag != nullptr && tag->GetElement() == 0x0000)
                bGroupLength = true;
        pSubFile->SetHasGroupLength(bGroupLength);
        for (unsigned long i = 0; i < item->GetSQTagCount(); ++i)
            pSubFile->AddTag(item->GetSQTag(i));
        // An item with its own character set is edited in it from now on.
        if (const CDicomTag* charset = item->GetSQTag(0x0008, 0x0005))
        {
            // (0008,0005) names the character set itself, so it is read with a fixed one. Padding
            // around the name is trimmed before it is used.
            CStringA text = charset->DataToCStringFullSize("ISO_IR 100");
            text.Trim();
            strCodePage = text;
        }
    }
    // The table shows the values in the character set they are edited in.
    tableHeader->setHeader(pSubFile.get());
    tableHeader->setCodePage(strCodePage);
    reloadTable();
}

void NSTagSQEditor::enableButtons()
{
    // The table may not exist yet when this is called.
    if (tableHeader == nullptr)
        return;
    const bool bItems = comboBlock->count() > 0;
    enableElementButtons(bItems);
    buttonDeleteBlock->setEnabled(bItems);
    buttonInsertBlock->setEnabled(true);
}

// Writes the new byte count of the sequence after an item was added or removed. A sequence of
// undefined length is left as it is.
void NSTagSQEditor::updateSequenceLength()
{
    if (pSQTag == nullptr || pDicomFile == nullptr || !bExplicitSize)
        return;
    const unsigned int nSize = pDicomFile->CalculateTagSize(pSQTag);
    // The calculated size includes the element's own head: tag and length take 4 + 4 bytes with
    // implicit VR, while explicit VR adds 2 for the VR and 2 reserved for SQ, 12 in all.
    const unsigned int nHead = pDicomFile->IsImplicitVR() ? 8 : 12;
    // An explicit VR sequence of 112 bytes gets the length 100. The test keeps the unsigned
    // subtraction from wrapping around when the size is smaller than the head.
    pSQTag->SetLongSize(nSize >= nHead ? nSize - nHead : 0);
}

void NSTagSQEditor::onButtonInsertBlock()
{
    if (pSQTag == nullptr)
        return;
    // (FFFE,E000) is the DICOM item tag. The item starts with undefined length, so it needs no
    // byte count of its own.
    auto* item = new CDicomTag(0xFFFE, 0xE000);
    item->SetLongSize(kUndefinedLength);
    pSQTag->InsertTag(item);
    updateSequenceLength();
    // Selects the last item, by its index counted from 0.
    fillChooser(static_cast<int>(pSQTag->GetSQTagCount()) - 1);
    setSQTag();
}

void NSTagSQEditor::onButtonDeleteBlock()
{
    const int index = comboBlock->currentIndex();
    if (selectedItem() == nullptr || !confirmDeletion())
        return;
    pSQTag->RemoveSequence(static_cast<unsigned long>(index));
    // The length follows the removal at once; the chooser then returns to the first item, since
    // the old index may no longer exist.
    updateSequenceLength();
    fillChooser(0);
    setSQTag();
}

// Runs the element editor on a scratch file, so the item is not touched unless the edit is
// confirmed. Returns false when EditTag does.
bool NSTagSQEditor::editItemTag(CDicomTag& item, const CDicomTag& tag)
{
    CDicomFile scratch;
    scratch.SetImplicitVR(pDicomFile != nullptr && pDicomFile->IsImplicitVR());
    CDicomTag copy(tag);
    // Only an element the item already has is put into the scratch file beforehand; a new one
    // starts out absent from it.
    if (item.GetSQTag(tag.GetGroup(), tag.GetElement()) != nullptr)
        scratch.AddTag(&copy);
    if (!EditTag(&scratch, &copy, strCodePage, nKeyState))
        return false;
    // The result is looked up in the scratch file. If the element is not there, the item stays as
    // it is, yet the edit counts as done.
    if (const CDicomTag* changed = scratch.GetTag(tag.GetGroup(), tag.GetElement()))
        item.AddTag(changed);
    return true;
}

void NSTagSQEditor::onButtonEditTag()
{
    CDicomTag* item = selectedItem();
    unsigned short g = 0;
    unsigned short e = 0;
    if (item != nullptr && firstSelectedTag(g, e))
        if (const CDicomTag* tag = item->GetSQTag(g, e))
            editItemTag(*item, CDicomTag(*tag));
    window()->activateWindow();
    // Rebuilds the table from the item whether or not the edit was confirmed.
    setSQTag();
}

void NSTagSQEditor::onButtonInsertTag()
{
    NSInsertTag dialog;
    if (dialog.runModal() == CloseCancel)
        return;
    const unsigned short g = dialog.group();
    const unsigned short e = dialog.element();
    const CStringA vr(dialog.vr().toLatin1().constData());
    CDicomTag* item = selectedItem();
    // (0000,0000) is not accepted as an element to insert, and there has to be an item to receive
    // it.
    if ((g == 0 && e == 0) || item == nullptr)
        return;
    // An element the item already has is opened for editing instead of being added a second time.
    if (CDicomTag* held = item->GetSQTag(g, e))
    {
        if (held->GetVR().IsEmpty())
            held->SetVR(vr);
        // A group length is not opened for editing.
        if (e != 0x0000)
            editItemTag(*item, CDicomTag(*held));
    }
    else
    {
        CDicomTag tag(g, e);
        if (!bExplicitSize)
            tag.SetLongSize(kUndefinedLength);
        // The VR from the dialog is used only when the tag did not get one from its construction.
        if (tag.GetVR().IsEmpty())
            tag.SetVR(vr);
        editItemTag(*item, tag);
    }
    setSQTag();
    // Comes after setSQTag, because the row can be scrolled to only once the table has been
    // rebuilt.
    ensureVisibleGroup(g, e);
    window()->activateWindow();
    enableButtons();
}

void NSTagSQEditor::onButtonDeleteTag()
{
    if (pSubFile == nullptr || !confirmDeletion())
        return;
    // Removes from pSubFile only; onButtonOK later finds what is missing there and removes it from
    // the item.
    for (const auto& [g, e] : deletableSelection())
        pSubFile->RemoveTag(g, e);
    tableHeader->setHeader(pSubFile.get());
    reloadTable();
}

void NSTagSQEditor::onButtonPasteTag()
{
    // The clipboard's elements join the shown item's working copy, as the header editor does.
    CDicomTag* item = selectedItem();
    if (item == nullptr || CDicomTag::g_vpTagCopy.empty())
        return;
    // An empty item has no pSubFile yet. The new one takes its VR mode from the main file, as in
    // setSQTag.
    if (pSubFile == nullptr)
    {
        pSubFile = std::make_unique<CDicomFile>();
        pSubFile->SetImplicitVR(pDicomFile != nullptr && pDicomFile->IsImplicitVR());
    }
    addClipboardTo(*pSubFile, tableHeader->codePage());
    tableHeader->setHeader(pSubFile.get());
    reloadTable();
}

void NSTagSQEditor::onButtonHelp()
{
    HelpBook::Open("utilities_dicom_file_editor");
}

// Carries the pending changes of the shown item into the sequence: first what pSubFile holds, then
// the removal of what it lacks, and the lengths last, since they depend on the final content.
void NSTagSQEditor::onButtonOK()
{
    CDicomTag* item = selectedItem();
    if (item == nullptr)
        return;
    if (pSubFile != nullptr && pDicomFile != nullptr)
    {
        for (unsigned long i = 0; i < pSubFile->GetTagCount(); ++i)
            item->AddTag(pSubFile->GetTag(i));
        // Compares the item with pSubFile and collects the tags to remove before any removal
        // starts, so the list is not affected by the item changing.
        const auto gone = tagsMissingFrom(*pSubFile, *item->GetSQSubTag());
        const auto index = static_cast<unsigned long>(comboBlock->currentIndex());
        for (const auto& [g, e] : gone)
            pDicomFile->RemoveSQTag(pSQTag, index, g, e, strCodePage);
        pDicomFile->CalculateSQSize(pSQTag);
    }
    // A sequence of undefined length keeps it: the person chose it when the sequence was made.
    if (pDicomFile != nullptr && bExplicitSize && pSQTag->GetVR() == "SQ")
        pSQTag->UpdateDataSize(pDicomFile->CalculateSequenceDataSize(pSQTag));
    closeWindow(CloseOK);
}

NSSQSizeType::NSSQSizeType() : PlatformWindowController("NSSQSizeType") {}

void NSSQSizeType::buildWindow(QDialog& window)
{
    window.setWindowTitle("Sequence Length");
    auto* layout = new QVBoxLayout(&window);
    radioExplicitSize = new QRadioButton("Explicit length", &window);
    radioUndefinedSize = new QRadioButton("Undefined length", &window);
    for (QRadioButton* radio : {radioExplicitSize, radioUndefinedSize})
    {
        // Exclusive grouping is off, so a click on the checked button would uncheck it.
        // adjustRadioButtons therefore sets both buttons from selectedRadio after each click.
        radio->setAutoExclusive(false);
        layout->addWidget(radio);
    }
    QObject::connect(radioExplicitSize, &QRadioButton::clicked, [this] { onRadioExplicitSize(); });
    QObject::connect(radioUndefinedSize, &QRadioButton::clicked, [this] { onRadioUndefinedSize(); });
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    QObject::connect(help, &QPushButton::clicked, [] { HelpBook::Open("sq_size_type"); });
    layout->addWidget(buttons);
    // There is no Cancel button; closing the window also reports OK, with the current choice.
    setStandardButtons(ok, nullptr);
}

void NSSQSizeType::windowDidLoad()
{
    setCloseCode(CloseOK);
    // Starts with explicit length each time: 0 stands for explicit, 1 for undefined.
    selectedRadio = 0;
    adjustRadioButtons();
}

void NSSQSizeType::windowWillClose()
{
    // Set again at closing, so the result is OK however the window was closed.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

void NSSQSizeType::onRadioExplicitSize()
{
    selectedRadio = 0;
    adjustRadioButtons();
}

void NSSQSizeType::onRadioUndefinedSize()
{
    selectedRadio = 1;
    adjustRadioButtons();
}

// setChecked does not emit clicked, so this does not call the radio handlers again.
void NSSQSizeType::adjustRadioButtons()
{
    radioExplicitSize->setChecked(selectedRadio == 0);
    radioUndefinedSize->setChecked(selectedRadio == 1);
}
