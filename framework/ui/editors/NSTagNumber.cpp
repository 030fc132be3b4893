/*
 * Turns the raw bytes of a numeric element into decimal texts and lets the user reorder, insert,
 * edit and delete them in a list. arrayValues is the master copy: each handler changes it and then
 * calls show, which refills the list model, restores a selection and updates the buttons. The
 * element supplies only the VR, the description and the starting values, and is never written. The
 * VR also decides which single-value editor opens.
 */
#include "ui/editors/NSTagNumber.h"

#include "ui/common/DialogButtons.h"
#include "dicom/CDicomTag.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// Reads the data as consecutive T in the byte order of the machine: on a little-endian one, the
// bytes 01 00 02 00 give "1" and "2" for uint16_t. The format must match T, because asprintf
// cannot check it.
template <typename T> QStringList Unpack(const CDicomTag& tag, const char* format)
{
    QStringList values;
    const unsigned char* data = tag.GetData();
    // The size 0xFFFFFFFF marks an undefined length and is no byte count; together with missing
    // data it counts as 0, so the list stays empty.
    const unsigned int size = data != nullptr && tag.GetDataSize() != 0xFFFFFFFFu ? tag.GetDataSize() : 0;
    // Stops at the last whole value: 5 bytes of a 2-byte type give two values and the odd byte is
    // ignored.
    for (unsigned int at = 0; at + sizeof(T) <= size; at += sizeof(T))
    {
        T value;
        // Copied rather than read through a cast pointer, since the data need not be aligned for
        // T.
        std::memcpy(&value, data + at, sizeof(T));
        values.append(QString::asprintf(format, value));
    }
    return values;
}

// The shortest decimal text that reads back to the same float or double.
template <typename T> QStringList UnpackFloat(const CDicomTag& tag)
{
    QStringList values;
    const unsigned char* data = tag.GetData();
    const unsigned int size = data != nullptr && tag.GetDataSize() != 0xFFFFFFFFu ? tag.GetDataSize() : 0;
    for (unsigned int at = 0; at + sizeof(T) <= size; at += sizeof(T))
    {
        T value;
        std::memcpy(&value, data + at, sizeof(T));
        // 9 significant digits are enough to restore any float and 17 any double, so text that is
        // not edited does not lose precision.
        values.append(QString::number(static_cast<double>(value), 'g', sizeof(T) == 4 ? 9 : 17));
    }
    return values;
}

// Gives null for a VR without a numeric editor, in which case onButtonEdit opens no dialog. The
// VRs served here are the same as in valuesOf, so whatever can be listed can also be edited.
std::unique_ptr<NSTagValueEditor> EditorOf(const CStringA& vr)
{
    if (vr == "SS")
        return std::make_unique<NSTagSS>();
    if (vr == "US")
        return std::make_unique<NSTagUS>();
    if (vr == "SL")
        return std::make_unique<NSTagSL>();
    if (vr == "UL")
        return std::make_unique<NSTagUL>();
    if (vr == "FL" || vr == "OF")
        return std::make_unique<NSTagFL>();
    if (vr == "FD")
        return std::make_unique<NSTagFD>();
    return nullptr;
}

// A VR that is not in the table gives an empty string, so the result is never null.
const char* TitleOf(const CStringA& vr)
{
    static const struct
    {
        const char* vr;
        const char* title;
    } kTitles[] = {{"SS", "Signed Short"},  {"US", "Unsigned Short"},        {"SL", "Signed Long"},
                   {"UL", "Unsigned Long"}, {"FL", "Floating Point Single"}, {"FD", "Floating Point Double"}};
    for (const auto& each : kTitles)
        if (vr == each.vr)
            return each.title;
    return "";
}
} // namespace

NSTagNumber::NSTagNumber() : PlatformWindowController("NSTagNumber") {}

// A VR outside the list gives no values rather than an error, and the window then opens with an
// empty list.
QStringList NSTagNumber::valuesOf(const CDicomTag& tag)
{
    const CStringA vr = tag.GetVR();
    if (vr == "SS")
        return Unpack<int16_t>(tag, "%hd");
    if (vr == "US")
        return Unpack<uint16_t>(tag, "%hu");
    if (vr == "SL")
        return Unpack<int32_t>(tag, "%d");
    if (vr == "UL")
        return Unpack<uint32_t>(tag, "%u");
    // OF holds 32-bit floats as FL does, so it is shown and edited the same way.
    if (vr == "FL" || vr == "OF")
        return UnpackFloat<float>(tag);
    if (vr == "FD")
        return UnpackFloat<double>(tag);
    return {};
}

void NSTagNumber::buildWindow(QDialog& window)
{
    auto* layout = new QVBoxLayout(&window);
    tagDescription = new QGroupBox(&window);
    auto* grid = new QGridLayout(tagDescription);
    // A view does not take ownership of its model, so the window is made the parent that deletes
    // it.
    tableNumberValue = new NSTableNumberValue(&window);
    tableView = new QListView(tagDescription);
    tableView->setModel(tableNumberValue);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->addWidget(tableView, 0, 0, 7, 1);
    // Each entry holds a reference to a member pointer, so the loop below fills in buttonFirst and
    // the others while it lays them out in this order. The 7 rows match the row span of the list.
    const struct
    {
        QPushButton*& button;
        const char* text;
        void (NSTagNumber::*action)();
    } buttons[] = {{buttonFirst, "First", &NSTagNumber::onButtonMoveFirst},
                   {buttonPrevious, "Previous", &NSTagNumber::onButtonMovePrevious},
                   {buttonNext, "Next", &NSTagNumber::onButtonMoveNext},
                   {buttonLast, "Last", &NSTagNumber::onButtonMoveLast},
                   {buttonInsert, "Insert", &NSTagNumber::onButtonInsert},
                   {buttonEdit, "Edit", &NSTagNumber::onButtonEdit},
                   {buttonDelete, "Delete", &NSTagNumber::onButtonDelete}};
    int row = 0;
    for (const auto& each : buttons)
    {
        each.button = new QPushButton(each.text, tagDescription);
        each.button->setAutoDefault(false);
        // Copied out of the local table, which is gone by the time a button is clicked.
        auto action = each.action;
        QObject::connect(each.button, &QPushButton::clicked, [this, action] { (this->*action)(); });
        grid->addWidget(each.button, row++, 1);
    }
    layout->addWidget(tagDescription);
    AddDialogButtons(*this, window, *layout);
    // setModel gives the view a new selection model, so this connection has to be made after it.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, [this] { enableButtons(); });
    QObject::connect(tableView, &QListView::doubleClicked, [this] { onButtonEdit(); });
}

void NSTagNumber::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Without an element the window still opens, with an empty list and its buttons set to match.
    if (theTag == nullptr)
    {
        enableButtons();
        return;
    }
    theDescription = QString::fromUtf8(static_cast<const char*>(theTag->GetDescription()));
    tagDescription->setTitle(theDescription);
    window()->setWindowTitle(QString::fromLatin1(TitleOf(theTag->GetVR())));
    arrayValues = valuesOf(*theTag);
    show(-1);
}

// Refilling the model drops the selection, so callers pass the row to select again. A row outside
// the list, such as -1, selects nothing.
void NSTagNumber::show(int row)
{
    tableNumberValue->setValues(arrayValues);
    if (row >= 0 && row < arrayValues.size())
        selectRow(row);
    enableButtons();
}

int NSTagNumber::selectedRow() const
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void NSTagNumber::selectRow(int row)
{
    tableView->selectionModel()->select(tableNumberValue->index(row), QItemSelectionModel::ClearAndSelect);
    tableView->setCurrentIndex(tableNumberValue->index(row));
}

// Next and Last need a selected row that is not the last: of three values, rows 0 and 1 enable
// them and row 2 does not. Edit and Delete depend on the count alone, and their handlers check for
// a row themselves.
void NSTagNumber::enableButtons()
{
    const int n = static_cast<int>(arrayValues.size());
    const int s = selectedRow();
    buttonEdit->setEnabled(n != 0);
    buttonDelete->setEnabled(n != 0);
    buttonFirst->setEnabled(n != 0 && s != 0);
    buttonPrevious->setEnabled(n != 0 && s != 0);
    buttonNext->setEnabled(n != 0 && s >= 0 && s < n - 1);
    buttonLast->setEnabled(n != 0 && s >= 0 && s < n - 1);
}

void NSTagNumber::onButtonMoveFirst()
{
    const int s = selectedRow();
    if (s < 0 || s >= arrayValues.size())
        return;
    // Moves the value and keeps the order of the others: with the third of A, B, C selected the
    // result is C, A, B.
    arrayValues.move(s, 0);
    show(0);
}

void NSTagNumber::onButtonMovePrevious()
{
    const int s = selectedRow();
    if (s <= 0 || s >= arrayValues.size())
        return;
    // Swaps with the neighbour and lets the selection follow the value, so repeated clicks carry
    // it upwards.
    arrayValues.swapItemsAt(s, s - 1);
    show(s - 1);
}

void NSTagNumber::onButtonMoveNext()
{
    const int s = selectedRow();
    // In an empty list size() - 1 is -1, and no row is selected either, so the handler returns.
    if (s < 0 || s >= arrayValues.size() - 1)
        return;
    arrayValues.swapItemsAt(s, s + 1);
    show(s + 1);
}

void NSTagNumber::onButtonMoveLast()
{
    const int s = selectedRow();
    if (s < 0 || s >= arrayValues.size() - 1)
        return;
    arrayValues.move(s, static_cast<int>(arrayValues.size()) - 1);
    show(static_cast<int>(arrayValues.size()) - 1);
}

void NSTagNumber::onButtonInsert()
{
    if (theTag == nullptr)
        return;
    const int s = selectedRow();
    // The new value goes below the selected row, or to the top without a selection: row 1 selected
    // gives position 2.
    const int at = s >= 0 ? s + 1 : 0;
    arrayValues.insert(at, "0");
    // Must come before onButtonEdit, which works on the selected row. If that edit is cancelled,
    // the inserted "0" stays in the list.
    show(at);
    onButtonEdit();
}

void NSTagNumber::onButtonEdit()
{
    const int s = selectedRow();
    if (theTag == nullptr || s < 0 || s >= arrayValues.size())
        return;
    if (std::unique_ptr<NSTagValueEditor> editor = EditorOf(theTag->GetVR()))
    {
        editor->setStringValue(arrayValues[s].toLatin1().constData(), "", theTag->GetDescription());
        if (editor->runModal() == CloseOK)
            arrayValues[s] = QString::fromStdString(editor->stringValue());
    }
    // Runs after a cancelled edit too; the value is then unchanged and the same row is selected
    // again.
    show(s);
    window()->activateWindow();
}

void NSTagNumber::onButtonDelete()
{
    const int s = selectedRow();
    if (s < 0 || s >= arrayValues.size())
        return;
    arrayValues.removeAt(s);
    // The value that moved up into the gap is selected: deleting row 1 of three selects row 1
    // again, while deleting row 2 leaves no selection.
    show(s < arrayValues.size() ? s : -1);
}
