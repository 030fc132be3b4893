/*
 * Builds the element table, filter row and buttons of a window that edits DICOM elements, and
 * carries out the selection and clipboard work behind them. The clipboard is the static
 * CDicomTag::g_vpTagCopy, so it is shared beyond a single window; it owns its tags and remembers
 * the character set they were copied in. Copying fills it from the selected rows, and
 * addClipboardTo recodes each tag for the header that receives it. buildTable has to run before
 * the methods that use the table, and buildElementButtons before enableElementButtons.
 */
#include "ui/editors/NSElementTableWindow.h"

#include "ui/editors/ElementCommands.h"

#include "PlatformAlert.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/editors/TableEditHeader.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace
{
// Follows the Control key while the window has the focus.
class ModifierWatcher : public QObject
{
public:
    // The parent deletes the watcher, but the owner is held by reference and must outlive it.
    explicit ModifierWatcher(NSElementTableWindow& owner, QObject* parent) : QObject(parent), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        {
            auto* key = static_cast<QKeyEvent*>(event);
            Qt::KeyboardModifiers modifiers = key->modifiers();
            // The modifiers of a Control key event tell the state before the change on some platforms.
            if (key->key() == Qt::Key_Control)
                modifiers.setFlag(Qt::ControlModifier, event->type() == QEvent::KeyPress);
            m_owner.flagsChanged(modifiers);
        }
        // The base class returns false, so the key still reaches the watched widget.
        return QObject::eventFilter(watched, event);
    }

private:
    NSElementTableWindow& m_owner;
};
} // namespace

void NSElementTableWindow::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    nKeyState = modifiers.testFlag(Qt::ControlModifier) ? 1 : 0;
}

void NSElementTableWindow::buildTable(QDialog& window, QVBoxLayout& layout)
{
    tableHeader = new TableEditHeader(&window);
    tableView = tableHeader->createView(&window, true);
    layout.addWidget(tableView);
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, [this] { enableButtons(); });
    QObject::connect(tableView, &QTableView::doubleClicked, [this] { onButtonEditTag(); });

    layout.addLayout(TableHeader::createFilterRow(&window, hideZeroLengthFields, hidePrivateFields));
    // The clicked signal comes from the user's action only; setting a box from code does not
    // reload the table.
    QObject::connect(hideZeroLengthFields, &QCheckBox::clicked, [this] { onHideCheckBoxes(); });
    QObject::connect(hidePrivateFields, &QCheckBox::clicked, [this] { onHideCheckBoxes(); });
    window.installEventFilter(new ModifierWatcher(*this, &window));
    // The focused table receives keys first and may accept them, and the window would then never
    // see them, so the table needs a watcher of its own.
    tableView->installEventFilter(new ModifierWatcher(*this, tableView));
}

void NSElementTableWindow::buildElementButtons(QDialog& window, QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    const struct
    {
        // A reference to the member pointer, through which the loop below stores each new button
        // in the window's own field.
        QPushButton*& button;
        const char* text;
        void (NSElementTableWindow::*action)();
    } buttons[] = {{buttonEditTag, "Edit", &NSElementTableWindow::onButtonEditTag},
                   {buttonDeleteTag, "Delete", &NSElementTableWindow::onButtonDeleteTag},
                   {buttonInsertTag, "Insert", &NSElementTableWindow::onButtonInsertTag},
                   {buttonCopyTag, "Copy", &NSElementTableWindow::onButtonCopyTag},
                   {buttonPasteTag, "Paste", &NSElementTableWindow::onButtonPasteTag}};
    for (const auto& each : buttons)
    {
        each.button = new QPushButton(each.text, &window);
        each.button->setAutoDefault(false);
        // The action is copied into the lambda because the array is gone by the time a button is
        // clicked.
        auto action = each.action;
        QObject::connect(each.button, &QPushButton::clicked, [this, action] { (this->*action)(); });
        row->addWidget(each.button);
    }
    row->addStretch();
    layout.addLayout(row);
}

void NSElementTableWindow::onHideCheckBoxes()
{
    // Both filters are set before the single reload, so the table is not rebuilt with only one of
    // them changed.
    tableHeader->setHideZeroLengthFields(hideZeroLengthFields->isChecked());
    tableHeader->setHidePrivateFields(hidePrivateFields->isChecked());
    reloadTable();
}

void NSElementTableWindow::reloadTable()
{
    tableHeader->reloadData();
    // The rows may have changed under the selection, so the buttons are worked out again.
    enableButtons();
}

std::vector<int> NSElementTableWindow::selectedRows() const
{
    std::vector<int> rows;
    if (tableView == nullptr || tableView->selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : tableView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order. Callers take the first row as the topmost, and
    // copying and deleting walk downwards from it.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool NSElementTableWindow::firstSelectedTag(unsigned short& group, unsigned short& element) const
{
    const std::vector<int> rows = selectedRows();
    return !rows.empty() && tableHeader->tagOfRow(rows.front(), group, element);
}

// Compares in the wider type, so a number outside 0 to 0xFFFF matches no row instead of being cut
// to a wrong tag. When no row shows the tag, the table stays where it is.
void NSElementTableWindow::ensureVisibleGroup(long long group, long long element)
{
    for (int row = 0; row < tableHeader->count(); ++row)
    {
        unsigned short g = 0;
        unsigned short e = 0;
        if (tableHeader->tagOfRow(row, g, e) && g == group && e == element)
        {
            tableHeader->ensureVisibleRow(row);
            return;
        }
    }
}

bool NSElementTableWindow::confirmDeletion()
{
    AlertRequest request;
    request.style = AlertStyle::Information;
    request.title = g_nsApplication;
    request.message = "Are you sure?";
    request.buttons = {"YES", "NO"};
    return PlatformAlert::Run(request) != PlatformAlert::FirstButton + 1;
}

std::vector<std::pair<unsigned short, unsigned short>> NSElementTableWindow::deletableSelection() const
{
    std::vector<std::pair<unsigned short, unsigned short>> tags;
    for (int row : selectedRows())
    {
        unsigned short g = 0;
        unsigned short e = 0;
        // The list ends at the first row that may not be deleted: with rows 2, 3 and 5 selected
        // and row 3 protected, only the tag of row 2 is returned. Tags are given instead of row
        // numbers because rows shift once elements are removed.
        if (!tableHeader->canTagDeleted(row) || !tableHeader->tagOfRow(row, g, e))
            break;
        tags.emplace_back(g, e);
    }
    return tags;
}

// The clipboard holds plain pointers that it owns, so the tags are deleted before the list is
// cleared. The character set goes too, since it described those tags.
void NSElementTableWindow::clearClipboard()
{
    for (CDicomTag* tag : CDicomTag::g_vpTagCopy)
        delete tag;
    CDicomTag::g_vpTagCopy.clear();
    CDicomTag::g_vpTagCopy.characterSet.Empty();
}

// An empty accept function lets every tag through. True means at least one tag was added, even if
// others were left out because their text could not be recoded.
bool NSElementTableWindow::addClipboardTo(CDicomHeader& header, const CStringA& characterSet,
                                          const std::function<bool(const CDicomTag&)>& accept)
{
    bool bAdded = false;
    bool bNotRecoded = false;
    for (CDicomTag* tag : CDicomTag::g_vpTagCopy)
        if (!accept || accept(*tag))
        {
            // The text goes in the target's character set, as typing it there would.
            CDicomTag recoded(*tag);
            if (!ElementCommands::RecodeText(recoded, CDicomTag::g_vpTagCopy.characterSet, characterSet))
            {
                bNotRecoded = true;
                continue;
            }
            header.AddTag(&recoded);
            bAdded = true;
        }
    // Told once after the loop, however many tags were left out.
    if (bNotRecoded)
        ElementCommands::TellNotRecoded();
    return bAdded;
}

void NSElementTableWindow::showClipboardHead()
{
    // The front tag is the topmost row copied, as onButtonCopyTag adds them in row order.
    if (!CDicomTag::g_vpTagCopy.empty())
        ensureVisibleGroup(CDicomTag::g_vpTagCopy.front()->GetGroup(), CDicomTag::g_vpTagCopy.front()->GetElement());
}

void NSElementTableWindow::enableElementButtons(bool bInsert)
{
    const std::vector<int> rows = selectedRows();
    const bool bRow = !rows.empty();
    // Edit and Delete go by the topmost selected row alone, which fits deletableSelection: it
    // returns nothing when that row is protected.
    buttonEditTag->setEnabled(bRow && tableHeader->isEditableTag(rows.front()));
    buttonDeleteTag->setEnabled(bRow && tableHeader->canTagDeleted(rows.front()));
    buttonCopyTag->setEnabled(bRow);
    buttonPasteTag->setEnabled(!CDicomTag::g_vpTagCopy.empty());
    buttonInsertTag->setEnabled(bInsert);
}

void NSElementTableWindow::onButtonCopyTag()
{
    clearClipboard();
    // Set after clearClipboard, which empties it. Pasting needs it to know what to recode from.
    CDicomTag::g_vpTagCopy.characterSet = tableHeader->codePage();
    for (int row : selectedRows())
    {
        if (!tableHeader->canTagDeleted(row))
            break;
        // The clipboard gets its own copy, so it does not depend on the data set the tag came
        // from.
        if (const CDicomTag* tag = tableHeader->tagAtRow(row))
            CDicomTag::g_vpTagCopy.push_back(new CDicomTag(*tag));
    }
    // Paste is enabled by a filled clipboard, which has just changed without any change of
    // selection.
    enableButtons();
}

// Returns the tags of target that source lacks, in target's order. With 0010,0010 in source and
// 0010,0010 and 0010,0020 in target, the result is 0010,0020. Only group and element are compared,
// not values; null pointers are skipped, and a missing tag that target holds twice is listed
// twice.
std::vector<std::pair<unsigned short, unsigned short>>
NSElementTableWindow::tagsMissingFrom(const std::vector<CDicomTag*>& source, const std::vector<CDicomTag*>& target)
{
    std::set<std::pair<unsigned short, unsigned short>> held;
    for (const CDicomTag* tag : source)
        if (tag != nullptr)
            held.emplace(tag->GetGroup(), tag->GetElement());
    std::vector<std::pair<unsigned short, unsigned short>> missing;
    for (const CDicomTag* tag : target)
        if (tag != nullptr && held.count({tag->GetGroup(), tag->GetElement()}) == 0)
            missing.emplace_back(tag->GetGroup(), tag->GetElement());
    return missing;
}
