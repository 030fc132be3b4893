#pragma once

// The editor of an external dictionary file: reads the file's entries into a table, adds and
// deletes entries, and writes the file back on OK. It does not change the dictionary in memory.
//
// The file: one entry a line, "group element VR description" with group and element in
// hexadecimal, written as "%X %X %s %s" ending in CR LF, in ascending order of group and
// element, never a blank line (the toolkit's reader ends at one), so that the toolkit loads
// exactly the entries written. Lines the table cannot show are kept and written as read.

#include "PlatformWindowController.h"

#include "DictionaryTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
// Lines the toolkit's reader loads that the table cannot show (element 0000, a VR code outside
// the standard ones such as "cs"), as they stand, by the same key.
using DictionaryFileLines = std::map<uint32_t, std::string>;
// What the toolkit's reader does not take, kept as it is: the lines it passes over (comments,
// headings) and everything from the first blank line on, where it stops reading.
struct DictionaryFileText
{
    std::vector<std::string> passedOver;
    std::string tail;
};

namespace DictionaryFile
{
// The entries of a file, found as the toolkit's reader finds them (its pieces of at most 1022
// characters, hexadecimal group and element, a VR word of one or two characters); what it
// passes over goes to text, and so does all from the first blank line on, which the toolkit
// does not load. Entries the table cannot show go to kept. A later line for the same tag
// replaces the earlier one. A file that cannot be read gives no entries.
DictionaryFileEntries Read(const std::string& path, DictionaryFileLines* kept = nullptr,
                           DictionaryFileText* text = nullptr);
// One line as written (CR LF included), at most 1023 characters.
std::string Line(const DictionaryFileEntry& entry);
// Replaces the file's content (written aside and renamed over it) with the lines passed over,
// then the entries and the kept lines in the order of their tags, then the tail as it was;
// false when it cannot.
bool Write(const std::string& path, const DictionaryFileEntries& entries, const DictionaryFileLines& kept = {},
           const DictionaryFileText& text = {});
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
    const DictionaryFileLines& keptLines() const { return clKept; }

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
    // Says which lines of the file the table cannot show (they are written back as read).
    void tellKeptLines() const;

    std::string strPathName;
    DictionaryFileEntries clHeader;
    DictionaryFileLines clKept;
    DictionaryFileText clText;
};
