/*
 * Lists the built-in DICOM dictionary in a table, optionally narrowed to one group, with a text
 * search and a choice of one entry. The table model holds no copy of the entries: it keeps a start
 * index and a count, and adds the start to a row number to reach the dictionary. In the window, a
 * change of selection leads to checkOKButton, which stores the chosen group and element and
 * enables OK. Search and pre-selection both go through selectRow, so they take the same path as a
 * click.
 */
#include "ui/editors/NSTagDictionary.h"

#include "dicom/CDicomDictionary.h"
#include "ui/common/HelpBook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

// Finds the run of entries to show. For group 8 in a list with groups 2, 2, 8, 8, 8, 16, m_nFirst
// becomes 2 and m_nCount 3, and the loop stops at the 16. A group that is not in the list gives no
// rows.
void TableTagDictionary::recount()
{
    const uint64_t total = g_clDicomDictionary.GetDictionaryDataCount();
    m_nFirst = 0;
    m_nCount = m_nGroup < 0 ? total : 0;
    if (m_nGroup >= 0)
    {
        // The list is ordered by group, so a group's entries stand together.
        bool found = false;
        for (uint64_t i = 0; i < total; ++i)
        {
            const CDicomDictionary::CDictionaryData* entry = g_clDicomDictionary.GetDictionaryData(i);
            if (entry->group == m_nGroup)
            {
                if (!found)
                    m_nFirst = i;
                found = true;
                ++m_nCount;
            }
            else if (found)
                break;
        }
    }
    m_bCounted = true;
}

void TableTagDictionary::setGroup(int64_t group)
{
    // The row range may change only between begin and end of the reset, so that the view drops its
    // old rows and asks again.
    beginResetModel();
    m_nGroup = group;
    recount();
    endResetModel();
}

int TableTagDictionary::rowCount(const QModelIndex& parent) const
{
    // A table's rows have no children, so a valid parent has none to report.
    if (parent.isValid())
        return 0;
    // The first request counts the rows, which needs the cast because recount writes members.
    // count() does not do this and gives 0 until rowCount or setGroup has run.
    if (!m_bCounted)
        const_cast<TableTagDictionary*>(this)->recount();
    return static_cast<int>(m_nCount);
}

bool TableTagDictionary::entryOfRow(uint64_t row, unsigned short& group, unsigned short& element) const
{
    // Rows are relative to the listed range: with m_nFirst 2, row 1 is dictionary entry 3. The
    // check goes through rowCount, so the range is counted before m_nFirst is used.
    if (row >= static_cast<uint64_t>(rowCount()))
        return false;
    const CDicomDictionary::CDictionaryData* entry =
        g_clDicomDictionary.GetDictionaryData(static_cast<unsigned long>(m_nFirst + row));
    if (entry == nullptr)
        return false;
    group = entry->group;
    element = entry->element;
    return true;
}

bool TableTagDictionary::entryAt(uint64_t row, Entry& entry) const
{
    if (row >= static_cast<uint64_t>(rowCount()))
        return false;
    const CDicomDictionary::CDictionaryData* data =
        g_clDicomDictionary.GetDictionaryData(static_cast<unsigned long>(m_nFirst + row));
    if (data == nullptr)
        return false;
    // An entry can have several VRs; the table shows the first.
    entry = {data->group, data->element, QString::fromLatin1(data->vrs[0]), QString::fromLatin1(data->description)};
    return true;
}

NSTagDictionary::NSTagDictionary() : PlatformWindowController("NSTagDictionary") {}

void NSTagDictionary::setViewMode(bool viewMode)
{
    m_bViewMode = viewMode;
    // Before the window is built there is no button yet; windowDidLoad then applies the stored
    // mode.
    if (buttonCancel != nullptr)
        buttonCancel->setVisible(!viewMode);
}

void NSTagDictionary::setSelectedGroup(int64_t group, int64_t element)
{
    m_nGroup = group;
    m_nElement = element;
    // Before loading, the pair is only stored, and windowDidLoad looks it up.
    if (isWindowLoaded())
        ensureVisible();
}

void NSTagDictionary::buildWindow(QDialog& window)
{
    window.setWindowTitle("DICOM Dictionary");
    tableTagDictionary = new TableTagDictionary;
    tableTagDictionary->setParent(&window);
    auto* layout = new QVBoxLayout(&window);

    auto* groupRow = new QHBoxLayout;
    checkShowGroup = new QCheckBox("Show group:", &window);
    comboGroup = new QComboBox(&window);
    groupRow->addWidget(checkShowGroup);
    groupRow->addWidget(comboGroup);
    groupRow->addStretch(1);
    layout->addLayout(groupRow);

    tableView = new QTableView(&window);
    // The model has to be set before the selection signal is connected below, because setModel
    // gives the view a new selection model.
    tableView->setModel(tableTagDictionary);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(tableView, 1);

    auto* searchRow = new QHBoxLayout;
    editDescription = new QLineEdit(&window);
    editDescription->setPlaceholderText("Description or tag");
    buttonFindPreviousButton = new QPushButton("Find Previous", &window);
    buttonFindNextButton = new QPushButton("Find Next", &window);
    labelNotFount = new QLabel("Not found", &window);
    labelNotFount->setStyleSheet("color: red");
    searchRow->addWidget(new QLabel("Search:", &window));
    searchRow->addWidget(editDescription, 1);
    searchRow->addWidget(buttonFindPreviousButton);
    searchRow->addWidget(buttonFindNextButton);
    searchRow->addWidget(labelNotFount);
    layout->addLayout(searchRow);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("Help", &window);
    buttonCancel = new QPushButton("Cancel", &window);
    buttonOK = new QPushButton("OK", &window);
    // Push buttons in a dialog are auto-default and can take the Return key; Return in the search
    // field is meant to find the next match.
    for (QPushButton* button : {help, buttonCancel, buttonOK, buttonFindNextButton, buttonFindPreviousButton})
        button->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(buttonCancel);
    buttons->addWidget(buttonOK);
    layout->addLayout(buttons);
    setStandardButtons(buttonOK, buttonCancel);

    QObject::connect(checkShowGroup, &QCheckBox::toggled, [this] { onCheckShowGroup(); });
    // activated reports only the user's choices, so filling the combo in code does not narrow the
    // table.
    QObject::connect(comboGroup, &QComboBox::activated, [this] { comboSelectionChanged(); });
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { tableSelectionChanged(); });
    QObject::connect(editDescription, &QLineEdit::textChanged, [this] { controlTextDidChange(); });
    QObject::connect(editDescription, &QLineEdit::returnPressed, [this] { buttonFindNext(); });
    QObject::connect(buttonFindNextButton, &QPushButton::clicked, [this] { buttonFindNext(); });
    QObject::connect(buttonFindPreviousButton, &QPushButton::clicked, [this] { buttonFindPrevious(); });
    QObject::connect(help, &QPushButton::clicked, [this] { buttonHelp(); });
    window.resize(640, 560);
}

void NSTagDictionary::windowDidLoad()
{
    PlatformWindowController::windowDidLoad();
    setCloseCode(CloseCancel);
    comboGroup->setEnabled(false);
    fillGroupCombo();
    labelNotFount->hide();
    buttonFindNextButton->setEnabled(false);
    buttonFindPreviousButton->setEnabled(false);
    buttonCancel->setVisible(!m_bViewMode);
    // No row is selected yet, so this disables OK unless the window is for viewing. The selection
    // made by ensureVisible then enables it through the selection signal.
    checkOKButton();
    ensureVisible();
}

void NSTagDictionary::fillGroupCombo()
{
    comboGroup->clear();
    const uint64_t total = g_clDicomDictionary.GetDictionaryDataCount();
    // No group is -1, so the first entry always adds an item. Only neighbours are compared, which
    // suffices because a group's entries stand together: 0002, 0002, 0008 gives two items.
    int previous = -1;
    for (uint64_t i = 0; i < total; ++i)
    {
        const int group = g_clDicomDictionary.GetDictionaryData(i)->group;
        if (group != previous)
            comboGroup->addItem(QString::asprintf("%04X", group));
        previous = group;
    }
    comboGroup->setCurrentIndex(comboGroup->count() > 0 ? 0 : -1);
}

int64_t NSTagDictionary::selectedRow() const
{
    if (tableView == nullptr)
        return -1;
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    // The order of selectedRows is not fixed, so the lowest row is searched for.
    int64_t first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

void NSTagDictionary::selectRow(uint64_t row)
{
    const QModelIndex index = tableTagDictionary->index(static_cast<int>(row), 0);
    tableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves the keyboard position to the row as well; NoUpdate leaves the selection just made as
    // it is.
    tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    tableView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void NSTagDictionary::ensureVisible()
{
    for (uint64_t row = 0; row < tableTagDictionary->count(); ++row)
    {
        unsigned short group = 0, element = 0;
        // The stored pair starts as -1, which no unsigned short equals, so nothing is selected
        // then. The same holds for an entry outside the listed group: the selection stays as it
        // was.
        if (tableTagDictionary->entryOfRow(row, group, element) && group == m_nGroup && element == m_nElement)
        {
            selectRow(row);
            return;
        }
    }
}

void NSTagDictionary::checkOKButton()
{
    // When viewing, OK merely closes, so it needs no row, and the stored group and element are
    // left alone.
    if (m_bViewMode)
    {
        buttonOK->setEnabled(true);
        return;
    }
    // Choosing answers the selected entry: without a row there is nothing to answer.
    const int64_t row = selectedRow();
    unsigned short group = 0, element = 0;
    if (row < 0 || !tableTagDictionary->entryOfRow(static_cast<uint64_t>(row), group, element))
    {
        buttonOK->setEnabled(false);
        return;
    }
    // Stored as soon as a row is selected, so getGroup and getElement need no further step on OK.
    // Without a row the earlier pair stays and OK is disabled.
    m_nGroup = group;
    m_nElement = element;
    buttonOK->setEnabled(true);
}

void NSTagDictionary::onCheckShowGroup()
{
    const bool on = checkShowGroup->isChecked();
    comboGroup->setEnabled(on);
    bool ok = false;
    const int group = comboGroup->currentText().toInt(&ok, 16);
    // The combo text is hexadecimal, so "0010" gives 16. With the box unchecked, or no group to
    // read, -1 lists every entry.
    tableTagDictionary->setGroup(on && ok ? group : -1);
}

void NSTagDictionary::comboSelectionChanged()
{
    bool ok = false;
    const int group = comboGroup->currentText().toInt(&ok, 16);
    if (ok)
        tableTagDictionary->setGroup(group);
    // The model reset clears the selection without a selectionChanged signal, so OK has to be
    // checked here.
    checkOKButton();
}

void NSTagDictionary::tableSelectionChanged()
{
    checkOKButton();
}

void NSTagDictionary::controlTextDidChange()
{
    labelNotFount->hide();
    const bool any = !editDescription->text().isEmpty();
    buttonFindNextButton->setEnabled(any);
    buttonFindPreviousButton->setEnabled(any);
}

bool NSTagDictionary::rowMatches(uint64_t row, const QString& text) const
{
    if (tableTagDictionary->objectValue("Description", row).toUpper().contains(text))
        return true;
    QString digits = text;
    digits.remove('(').remove(')').remove(',').remove(' ');
    // Only a full tag is compared, so "0008" alone is looked for in descriptions. "(0008,0060)"
    // shrinks to "00080060" and reads as 0x00080060, which equals group 0x0008 shifted up 16 bits
    // joined with element 0x0060.
    if (digits.size() != 8)
        return false;
    bool ok = false;
    const uint32_t tag = digits.toUInt(&ok, 16);
    unsigned short group = 0, element = 0;
    return ok && tableTagDictionary->entryOfRow(row, group, element) && tag == ((uint32_t(group) << 16) | element);
}

void NSTagDictionary::find(bool downwards)
{
    const QString text = editDescription->text().toUpper();
    const int64_t selected = selectedRow();
    const int64_t count = static_cast<int64_t>(tableTagDictionary->count());
    // The search starts beside the selected row, so repeating it moves on: from row 4 it begins at
    // 5 downwards or 3 upwards. Without a selection it begins at row 0 downwards and finds nothing
    // upwards. It does not wrap around at either end.
    int64_t row = downwards ? (selected < 0 ? 0 : selected + 1) : selected - 1;
    if (!downwards && selected < 0)
        row = -1;
    for (; row >= 0 && row < count; row += downwards ? 1 : -1)
    {
        if (rowMatches(static_cast<uint64_t>(row), text))
        {
            selectRow(static_cast<uint64_t>(row));
            tableView->setFocus();
            // Clears the notice that an earlier search may have left.
            labelNotFount->hide();
            checkOKButton();
            return;
        }
    }
    labelNotFount->show();
}

void NSTagDictionary::buttonFindNext()
{
    find(true);
}

void NSTagDictionary::buttonFindPrevious()
{
    find(false);
}

void NSTagDictionary::buttonHelp()
{
    HelpBook::Open("utilities_view_dicom_dictionary");
}
