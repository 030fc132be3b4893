/*
 * Edits the annotation rows of each modality in a table. TableDefaultAnnotations is a Qt model
 * that keeps no copy: it reads and writes the global g_arDefaultAnnotation directly, for the
 * modality picked in the combo box. NSDefaultAnnotations is the window around it, whose buttons
 * call the model and then refresh their own state where needed. Because edits take effect in the
 * global at once, OK saves it and any other way of closing loads it again. Structural changes
 * reset the model, which drops the selection, so the edited row is selected again afterwards.
 */
#include "dialogs/NSDefaultAnnotations.h"

#include "ui/editors/NSTagDictionary.h"
#include "dialogs/OptionDialogButtons.h"

#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUserOptions.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace
{
// The position is the column index, and the text is also the identifier that
// objectValueForTableColumn and setObjectValue compare with. A heading changed here must be
// changed there too, or its cells turn blank and ignore edits.
const char* const kColumns[] = {"#", "Prefix", "Group", "Element", "Suffix"};
constexpr int kRows = NSDefaultAnnotation::kItemCount;

QString Hex(int64_t value)
{
    // Pads to at least four digits, so 16 shows as 0x0010. The cast matches the type that %llX
    // expects.
    return QString::asprintf("0x%04llX", static_cast<unsigned long long>(value));
}
} // namespace

TableDefaultAnnotations::TableDefaultAnnotations(QObject* parent) : QAbstractTableModel(parent) {}

// Gives null for a negative row, as when nothing is selected, and for a row beyond the set. The
// pointer leads into the global vector, so don't keep it across a move or a reload.
NSDefaultAnnotation* TableDefaultAnnotations::item(int row) const
{
    // Loads the sets on first use, if they are not all there yet.
    if (g_arDefaultAnnotation.size() < NSDefaultAnnotation::kModalityCount)
        LoadDefaultAnnotations();
    if (modality >= g_arDefaultAnnotation.size() || row < 0)
        return nullptr;
    std::vector<NSDefaultAnnotation>& set = g_arDefaultAnnotation[modality];
    return static_cast<size_t>(row) < set.size() ? &set[static_cast<size_t>(row)] : nullptr;
}

// Reads hex digits with or without "0x" up to the first other character: "0x1A" gives 1 * 16 + 10
// = 26, "12G4" gives 18, and empty text gives 0.
int64_t TableDefaultAnnotations::ReadHex(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith("0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    int64_t value = 0;
    for (const QChar ch : digits)
    {
        const char c = ch.toLatin1();
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Values beyond 32 bits name no element; reading stops before they could overflow.
        if (digit < 0 || value > 0xFFFFFFFFLL)
            break;
        // The test above leaves value at no more than 0xFFFFFFFF here, so the result stays below
        // 2^36 and fits easily.
        value = value * 16 + digit;
    }
    return value;
}

void TableDefaultAnnotations::setModality(int64_t nModality)
{
    // An index out of range, such as the -1 of an empty combo box, keeps the current modality.
    if (nModality >= 0 && nModality < NSDefaultAnnotation::kModalityCount)
        modality = static_cast<unsigned int>(nModality);
    reloadData();
}

int TableDefaultAnnotations::count() const
{
    return kRows;
}

int TableDefaultAnnotations::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0, as Qt expects of a flat model.
    return parent.isValid() ? 0 : kRows;
}

int TableDefaultAnnotations::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant TableDefaultAnnotations::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 4)
        return {};
    return QString(kColumns[section]);
}

QString TableDefaultAnnotations::objectValueForTableColumn(const QString& identifier, int row) const
{
    // The row number needs no annotation, so it shows even where item gives null.
    if (identifier == "#")
        return QString::number(row + 1);
    const NSDefaultAnnotation* annotation = item(row);
    if (annotation == nullptr)
        return {};
    // An item without element and suffix shows blank, its prefix included.
    if (annotation->nGroup == 0 && annotation->nElement == 0 && annotation->strSuffix.empty())
        return {};
    if (identifier == "Prefix")
        return QString::fromStdString(annotation->strPrefix);
    if (identifier == "Group")
        return Hex(annotation->nGroup);
    if (identifier == "Element")
        return Hex(annotation->nElement);
    if (identifier == "Suffix")
        return QString::fromStdString(annotation->strSuffix);
    return {};
}

void TableDefaultAnnotations::setObjectValue(const QString& value, const QString& identifier, int row)
{
    // Writes straight into the global set. Group and Element go through ReadHex, so text without
    // leading hex digits is stored as 0.
    NSDefaultAnnotation* annotation = item(row);
    if (annotation == nullptr)
        return;
    if (identifier == "Prefix")
        annotation->strPrefix = value.toStdString();
    else if (identifier == "Group")
        annotation->nGroup = ReadHex(value);
    else if (identifier == "Element")
        annotation->nElement = ReadHex(value);
    else if (identifier == "Suffix")
        annotation->strSuffix = value.toStdString();
}

QVariant TableDefaultAnnotations::data(const QModelIndex& index, int role) const
{
    // The editor gets the same text as the display, for example "0x0010", which ReadHex can read
    // back.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return objectValueForTableColumn(kColumns[index.column()], index.row());
}

bool TableDefaultAnnotations::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() == 0)
        return false;
    setObjectValue(value.toString(), kColumns[index.column()], index.row());
    // Announces the whole row, because one edit can change its other cells: a suffix typed into a
    // blank row makes Group and Element appear as 0x0000.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 4));
    return true;
}

Qt::ItemFlags TableDefaultAnnotations::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() > 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void TableDefaultAnnotations::reloadData()
{
    // The reset makes the view read everything again and clears its selection without a
    // selectionChanged signal, so callers must restore the row or refresh the buttons themselves.
    beginResetModel();
    endResetModel();
}

int TableDefaultAnnotations::selectedRow() const
{
    return FirstSelectedRow(tableView);
}

void TableDefaultAnnotations::selectRow(int row)
{
    if (tableView != nullptr && row >= 0 && row < kRows)
        tableView->selectRow(row);
}

void TableDefaultAnnotations::move(int from, int to)
{
    // The item tests also make sure that the set is loaded and holds both rows before it is
    // indexed.
    if (from < 0 || to < 0 || from >= kRows || to >= kRows || item(from) == nullptr || item(to) == nullptr)
        return;
    std::vector<NSDefaultAnnotation>& set = g_arDefaultAnnotation[modality];
    // A copy is needed, since erase destroys the element in its old place.
    const NSDefaultAnnotation moved = set[static_cast<size_t>(from)];
    set.erase(set.begin() + from);
    // The target is the row's final position, so it needs no correction in either direction. In A
    // B C D, moving 1 to 3 leaves A C D and then gives A C D B; moving 3 to 1 gives A D B C.
    set.insert(set.begin() + to, moved);
    reloadData();
    selectRow(to);
}

void TableDefaultAnnotations::moveSelectionFirst()
{
    // Without a selection the row is negative and move refuses it.
    move(selectedRow(), 0);
}

void TableDefaultAnnotations::moveSelectionUp()
{
    if (const int s = selectedRow(); s > 0)
        move(s, s - 1);
}

void TableDefaultAnnotations::moveSelectionDown()
{
    if (const int s = selectedRow(); s >= 0 && s < kRows - 1)
        move(s, s + 1);
}

void TableDefaultAnnotations::moveSelectionLast()
{
    if (const int s = selectedRow(); s >= 0 && s < kRows - 1)
        move(s, kRows - 1);
}

void TableDefaultAnnotations::clearSelection()
{
    const int s = selectedRow();
    // With no row selected item gives null and nothing happens.
    if (NSDefaultAnnotation* annotation = item(s))
    {
        *annotation = NSDefaultAnnotation{};
        reloadData();
        selectRow(s);
    }
}

void TableDefaultAnnotations::setRowGroup(int64_t nGroup, int64_t nElement)
{
    const int s = selectedRow();
    if (NSDefaultAnnotation* annotation = item(s))
    {
        // Prefix and suffix stay as they are; just the tag changes.
        annotation->nGroup = nGroup;
        annotation->nElement = nElement;
        reloadData();
        selectRow(s);
    }
}

NSDefaultAnnotations::NSDefaultAnnotations() : PlatformWindowController("NSDefaultAnnotations") {}

void NSDefaultAnnotations::buildWindow(QDialog& window)
{
    window.setWindowTitle("Default Annotations");
    auto* layout = new QVBoxLayout(&window);
    comboModality = new QComboBox(&window);
    // The combo index is used as the index into g_arDefaultAnnotation, so the names must stand in
    // the same order as the sets.
    for (const char* name : modality_names)
        comboModality->addItem(name);
    // activated fires for the user's choice but not for setCurrentIndex, which is why
    // windowDidLoad sets the modality itself.
    QObject::connect(comboModality, &QComboBox::activated, &window, [this] { modalityChanged(); });
    layout->addWidget(comboModality);
    tableDefaultAnnotations = new TableDefaultAnnotations(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableDefaultAnnotations);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setMinimumSize(520, 360);
    tableDefaultAnnotations->setTableView(tableView);
    layout->addWidget(tableView);
    // Must come after setModel, which gives the view a new selection model; an earlier connection
    // would listen to the old one.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, &window,
                     [this] { tableSelectionChanged(); });

    auto* row = new QHBoxLayout;
    const auto add = [&](const char* label, void (NSDefaultAnnotations::*action)())
    {
        auto* button = new QPushButton(label, &window);
        // Buttons in a QDialog are auto-default otherwise, and Enter could press one of them.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, &window, [this, action] { (this->*action)(); });
        row->addWidget(button);
        return button;
    };
    buttonFirst = add("First", &NSDefaultAnnotations::onButtonMoveFirst);
    buttonPrevious = add("Up", &NSDefaultAnnotations::onButtonMoveUp);
    buttonNext = add("Down", &NSDefaultAnnotations::onButtonMoveDown);
    buttonLast = add("Last", &NSDefaultAnnotations::onButtonMoveLast);
    buttonClearControl = add("Clear", &NSDefaultAnnotations::buttonClear);
    buttonTagListControl = add("Tag List...", &NSDefaultAnnotations::buttonTagList);
    add("Load Defaults", &NSDefaultAnnotations::buttonLoadDefaults);
    layout->addLayout(row);
    AddOptionButtons(*this, window, *layout, "options_default_annotations");
}

void NSDefaultAnnotations::windowDidLoad()
{
    // Cancel is the starting value, so a close that does not go through OK discards the edits in
    // windowWillClose.
    setCloseCode(CloseCancel);
    comboModality->setCurrentIndex(0);
    tableDefaultAnnotations->setModality(0);
    buttonTagListControl->setEnabled(false);
    buttonClearControl->setEnabled(false);
    enableButtons();
}

void NSDefaultAnnotations::enableButtons()
{
    const int s = tableDefaultAnnotations->selectedRow();
    const int n = tableDefaultAnnotations->count();
    // Row 0 leaves just Down and Last enabled, the last row just First and Up, and a negative row
    // none of the four.
    buttonFirst->setEnabled(s > 0);
    buttonPrevious->setEnabled(s > 0);
    buttonNext->setEnabled(s >= 0 && s < n - 1);
    buttonLast->setEnabled(s >= 0 && s < n - 1);
}

void NSDefaultAnnotations::tableSelectionChanged()
{
    const bool bSelected = tableDefaultAnnotations->selectedRow() >= 0;
    buttonClearControl->setEnabled(bSelected);
    buttonTagListControl->setEnabled(bSelected);
    enableButtons();
}

void NSDefaultAnnotations::modalityChanged()
{
    tableDefaultAnnotations->setModality(comboModality->currentIndex());
    // The model reset has cleared the selection silently, so the move buttons are switched off
    // from here.
    enableButtons();
}

void NSDefaultAnnotations::onButtonMoveFirst()
{
    tableDefaultAnnotations->moveSelectionFirst();
    enableButtons();
}

void NSDefaultAnnotations::onButtonMoveUp()
{
    tableDefaultAnnotations->moveSelectionUp();
    enableButtons();
}

void NSDefaultAnnotations::onButtonMoveDown()
{
    tableDefaultAnnotations->moveSelectionDown();
    enableButtons();
}

void NSDefaultAnnotations::onButtonMoveLast()
{
    tableDefaultAnnotations->moveSelectionLast();
    enableButtons();
}

void NSDefaultAnnotations::buttonClear()
{
    tableDefaultAnnotations->clearSelection();
}

void NSDefaultAnnotations::buttonTagList()
{
    const int row = tableDefaultAnnotations->selectedRow();
    if (row < 0)
        return;
    // A blank cell pre-selects nothing.
    const auto shown = [&](const char* column)
    {
        // The shown text tells a blank row from one with a suffix whose group is really 0: the
        // first gives -1, the second 0.
        const QString text = tableDefaultAnnotations->objectValueForTableColumn(column, row).trimmed();
        return text.isEmpty() ? int64_t(-1) : TableDefaultAnnotations::ReadHex(text);
    };
    NSTagDictionary browser;
    browser.setViewMode(false);
    browser.setSelectedGroup(shown("Group"), shown("Element"));
    // Only a chosen entry goes into the row; a cancelled or empty choice changes nothing.
    if (browser.runModal() != CloseOK || browser.getGroup() < 0 || browser.getElement() < 0)
        return;
    tableDefaultAnnotations->setRowGroup(browser.getGroup(), browser.getElement());
    if (tableView != nullptr)
        tableView->setFocus();
}

void NSDefaultAnnotations::buttonLoadDefaults()
{
    LoadDefaultAnnotations();
    // The sets were changed behind the model's back, so the view has to be told to read them
    // again.
    tableDefaultAnnotations->reloadData();
    enableButtons();
}

void NSDefaultAnnotations::onButtonOK()
{
    // Saved before closing; with CloseOK windowWillClose then leaves the edited sets in place.
    SaveDefaultAnnotations();
    closeWindow(CloseOK);
}

void NSDefaultAnnotations::windowWillClose()
{
    // The edits are already in the global sets, so loading them again is what undoes a cancelled
    // session.
    if (closeCode() != CloseOK)
        LoadDefaultAnnotations();
    PlatformWindowController::windowWillClose();
}
