#pragma once

// Browser over our compiled-in dictionary: rows of group, element, name and VR, all of them or
// one group's, searchable forwards and backwards. Opened for viewing it only has OK; opened to
// pick a tag, OK returns the selected row's group and element.

#include "PlatformWindowController.h"

#include "DictionaryTable.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The rows of the dictionary browser: the built-in entries in list order, or one group's.
class TableTagDictionary : public DictionaryTable
{
public:
    TableTagDictionary() : DictionaryTable({"Group", "Element", "Description", "VR"}) {}
    // -1 lists every entry.
    void setGroup(int64_t group);
    int64_t group() const { return m_nGroup; }
    uint64_t count() const { return m_nCount; }
    // Group and element of a row; false beyond the rows.
    bool entryOfRow(uint64_t row, unsigned short& group, unsigned short& element) const;

    int rowCount(const QModelIndex& parent = {}) const override;

private:
    bool entryAt(uint64_t row, Entry& entry) const override;
    int64_t m_nGroup = -1;
    uint64_t m_nFirst = 0;
    uint64_t m_nCount = 0;
    bool m_bCounted = false;
    void recount();
};

class NSTagDictionary : public PlatformWindowController
{
public:
    NSTagDictionary();

    void setViewMode(bool viewMode);
    void setSelectedGroup(int64_t group, int64_t element);
    int64_t getGroup() const { return m_nGroup; }
    int64_t getElement() const { return m_nElement; }

    void ensureVisible();
    void fillGroupCombo();
    void checkOKButton();
    void onCheckShowGroup();
    void comboSelectionChanged();
    void tableSelectionChanged();
    void buttonFindNext();
    void buttonFindPrevious();
    void buttonHelp();
    void controlTextDidChange();
    // The first selected row, or -1.
    int64_t selectedRow() const;

    QCheckBox* checkShowGroup = nullptr;
    QComboBox* comboGroup = nullptr;
    QPushButton* buttonFindNextButton = nullptr;
    QPushButton* buttonFindPreviousButton = nullptr;
    QLabel* labelNotFount = nullptr;
    QLineEdit* editDescription = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    QTableView* tableView = nullptr;
    TableTagDictionary* tableTagDictionary = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    // Whether a row matches the search text (upper-cased): its description holds it, or the
    // text names the row's tag ("0008,0060", "(0008,0060)" or "00080060").
    bool rowMatches(uint64_t row, const QString& text) const;
    void selectRow(uint64_t row);
    void find(bool downwards);

    // The chosen entry; -1 while none is.
    int64_t m_nGroup = -1;
    int64_t m_nElement = -1;
    bool m_bViewMode = false;
};
