#pragma once

// The editor of an external dictionary file: reads the file's entries into a table, adds and
// deletes entries, and writes the file back on OK. It does not change the dictionary in memory.
//
// The file: one entry a line, "group element VR description" with group and element in
// hexadecimal, written as "%X %X %s %s" ending in CR LF, in ascending order of group and
// element, never an element 0000 and never a blank line (the toolkit's reader ends at one), so
// that the toolkit loads exactly the entries written.

#include "PlatformWindowController.h"

#include "DictionaryTable.h"

#include <cstdint>
#include <map>
#include <string>

class QGroupBox;
class QPushButton;
class QTableView;

struct DictionaryFileEntry
{
    unsigned short group = 0;
    unsigned short element = 0;
    std::string vr;
    std::string description; // empty: the dictionary's own description of the tag
};
// Keyed by group << 16 | element, so they stay in the order they are written.
using DictionaryFileEntries = std::map<uint32_t, DictionaryFileEntry>;

namespace DictionaryFile
{
// The entries of a file: lines that are not an entry (no hexadecimal group and element, no
// standard VR, element 0000) are passed over and reading goes on behind them; a later line for
// the same tag replaces the earlier one. A file that cannot be read gives no entries.
DictionaryFileEntries Read(const std::string& path);
// One line as written (CR LF included), at most 1023 characters.
std::string Line(const DictionaryFileEntry& entry);
// Replaces the file's content (written aside and renamed over it); false when it cannot.
bool Write(const std::string& path, const DictionaryFileEntries& entries);
// The description an entry shows and is written with.
std::string Description(const DictionaryFileEntry& entry);
} // namespace DictionaryFile

class TableEditDictionary : public DictionaryTable
{
public:
    TableEditDictionary() : DictionaryTable({"Group", "Element", "VR", "Description"}) {}
    void setHeader(const DictionaryFileEntries* entries);
    void reload();
    uint64_t count() const { return m_pEntries != nullptr ? m_pEntries->size() : 0; }
    const DictionaryFileEntry* entryOfRow(uint64_t row) const;

    int rowCount(const QModelIndex& parent = {}) const override;

private:
    bool entryAt(uint64_t row, Entry& entry) const override;
    const DictionaryFileEntries* m_pEntries = nullptr;
};

class NSEditDictionary : public PlatformWindowController
{
public:
    NSEditDictionary();

    void setPathName(const std::string& path) { strPathName = path; }
    void readDictionary();
    void enableDeleteRowButton();
    void onTableSelectionChanged();
    void onButtonInsertRow();
    void onButtonDeleteRow();
    void onButtonHelp();
    void onButtonOK() override;

    const DictionaryFileEntries& entries() const { return clHeader; }

    QGroupBox* boxDictionary = nullptr;
    QPushButton* buttonInsertRow = nullptr;
    QPushButton* buttonDeleteRow = nullptr;
    QTableView* tableView = nullptr;
    TableEditDictionary* tableEditDictionary = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void selectFirstRow();

    std::string strPathName;
    DictionaryFileEntries clHeader;
};
