#pragma once

// What the header editor and the sequence editor share: the editable element table with its
// hide check boxes, the element command buttons, the Control key state that skips the special
// choosers, the confirmation of deletions and the shared element clipboard.

#include "PlatformWindowController.h"
#include "core/CStringA.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CDicomHeader;
class CDicomTag;
class QCheckBox;
class QTableView;
class QVBoxLayout;
class TableEditHeader;

class NSElementTableWindow : public PlatformWindowController
{
public:
    // The Control key's state: 1 while it is held (the element editors skip the choosers).
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    uint8_t keyState() const { return nKeyState; }

    // Selects the row of the element alone and scrolls it to the middle; nothing without one.
    void ensureVisibleGroup(long long group, long long element);
    // The selected rows, in ascending order.
    std::vector<int> selectedRows() const;

    virtual void enableButtons() = 0;

    TableEditHeader* tableHeader = nullptr;
    QTableView* tableView = nullptr;
    QCheckBox* hideZeroLengthFields = nullptr;
    QCheckBox* hidePrivateFields = nullptr;
    QPushButton* buttonEditTag = nullptr;
    QPushButton* buttonDeleteTag = nullptr;
    QPushButton* buttonInsertTag = nullptr;
    QPushButton* buttonCopyTag = nullptr;
    QPushButton* buttonPasteTag = nullptr;

protected:
    using PlatformWindowController::PlatformWindowController;

    // The table and the two check boxes; the double click runs onEdit.
    void buildTable(QDialog& window, QVBoxLayout& layout);
    // The five element buttons in a row.
    void buildElementButtons(QDialog& window, QVBoxLayout& layout);
    virtual void onButtonEditTag() = 0;
    virtual void onButtonDeleteTag() = 0;
    virtual void onButtonInsertTag() = 0;
    virtual void onButtonCopyTag();
    virtual void onButtonPasteTag() = 0;
    void onHideCheckBoxes();
    void reloadTable();

    // "Are you sure?" with YES and NO; true unless NO.
    static bool confirmDeletion();
    // The tags of the selected rows, in ascending row order, up to the first that may not be
    // deleted.
    std::vector<std::pair<unsigned short, unsigned short>> deletableSelection() const;
    // The first selected row's element tag; false without a selection.
    bool firstSelectedTag(unsigned short& group, unsigned short& element) const;
    // The tags of the elements of target that source does not hold, in target's order.
    static std::vector<std::pair<unsigned short, unsigned short>>
    tagsMissingFrom(const std::vector<CDicomTag*>& source, const std::vector<CDicomTag*>& target);
    // Empties the shared clipboard, deleting its elements.
    static void clearClipboard();
    // Adds the clipboard's elements that accept takes (all without it) to the data set; false
    // when none was added.
    // The clipboard's elements, their text recoded into the character set of the target (those
    // it cannot hold are left out, with a word); true when any was added.
    static bool addClipboardTo(CDicomHeader& header, const CStringA& characterSet,
                               const std::function<bool(const CDicomTag&)>& accept = {});
    // Selects the row of the clipboard's first element and scrolls to it.
    void showClipboardHead();
    // The element buttons' states: Edit and Delete by the first selected row, Copy with a
    // selection, Paste with a filled clipboard, Insert as asked.
    void enableElementButtons(bool bInsert);

    uint8_t nKeyState = 0;
};
