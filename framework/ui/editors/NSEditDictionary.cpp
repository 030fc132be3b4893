/*
 * Lets the user edit a dictionary text file in a table while keeping the parts of the file that
 * the table has no place for. Read sends each piece through TakePiece and ParseLine, which sort it
 * into shown entries, kept lines and passed-over text, with the rest as a tail; Write puts these
 * together again. The window owns the entry map and the table model only points at it, so a change
 * to the map has to be followed by a model reset, which selectFirstRow does. The path must be set
 * before the window loads, because windowDidLoad reads the file. Only onButtonOK writes to it.
 */
#include "ui/editors/NSEditDictionary.h"

#include "ui/editors/NSAddDictionaryItem.h"

#include "core/Portability.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomVR.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
// Read cuts a piece at one character less than this, so at 1022, when no line feed came earlier.
constexpr size_t kLongestLine = 1023;

// The group takes the high half, so the map sorts by group and then by element: group 0x0010 with
// element 0x0020 gives 0x00100020. The cast comes before the shift because an unsigned short would
// be promoted to a signed int, which a group from 0x8000 up would overflow.
constexpr uint32_t Key(unsigned short group, unsigned short element)
{
    return (static_cast<uint32_t>(group) << 16) | element;
}

// Line breaks are not counted as blanks, since ParseLine has cut the line before them; the test
// for an empty piece in Read uses its own, wider set.
bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f';
}

// A hexadecimal number followed by a blank; only its low 16 bits count.
bool ParseHex(const std::string& line, size_t& at, unsigned short& value)
{
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    // The loop above never moves the position past the line's length, and compare accepts a
    // position equal to it, so a line that is used up simply fails to match here.
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0)
        at += 2;
    unsigned int number = 0;
    // Digits are counted apart from the value, so that "0" is a number of value 0 while "0x" with
    // nothing after it is refused.
    size_t digits = 0;
    for (; at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])); ++at, ++digits)
    {
        const char ch = line[at];
        const unsigned int digit = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        // Masking at each step keeps the number from overflowing however many digits follow:
        // "12345" passes through 0x1234 and ends as 0x2345.
        number = ((number << 4) | digit) & 0xFFFF;
    }
    // The blank is required, so "0010,0020" fails at the comma, and so does a number that ends the
    // line. The value is set only on success.
    if (digits == 0 || at >= line.size() || !IsBlank(line[at]))
        return false;
    value = static_cast<unsigned short>(number);
    return true;
}

// What one piece of the file (as the toolkit's reader takes it) holds.
enum class LineKind
{
    None,  // no entry: the toolkit's reader passes it over
    Entry, // an entry the table shows
    Kept,  // an entry the toolkit loads that the table cannot show (element 0000, a VR code
           // outside the standard ones such as "cs"): written back as it stands
};

// Splits a line such as "10 20 LO Patient ID" into group 0x0010, element 0x0020, VR "LO" and the
// description "Patient ID". The line is shortened in place, so the caller is left with the text
// without its line end, which is the form kept lines are stored in. The entry may be half filled
// when the result is None.
LineKind ParseLine(std::string& line, DictionaryFileEntry& entry)
{
    // A description ends at the line's end, and at a NUL, where a text reader would stop.
    line = line.substr(0, std::min(line.find_first_of("\r\n"), line.find('\0')));
    size_t at = 0;
    if (!ParseHex(line, at, entry.group) || !ParseHex(line, at, entry.element))
        return LineKind::None;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    const size_t vrStart = at;
    while (at < line.size() && !IsBlank(line[at]))
        ++at;
    entry.vr = line.substr(vrStart, at - vrStart);
    // The toolkit's reader takes any VR word of one or two characters.
    if (entry.vr.empty() || entry.vr.size() > 2)
        return LineKind::None;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    // The description runs to the end of the line with its inner and trailing blanks. It is empty
    // when nothing follows the VR, and Description then looks elsewhere for a text.
    entry.description = line.substr(at);
    if (entry.element == 0 || !CDicomVR::IsValidVR(CStringA(entry.vr.c_str())))
        return LineKind::Kept;
    return LineKind::Entry;
}

// Takes one piece into the entries or the kept lines; a later piece for a tag replaces the
// earlier one, as in the toolkit.
void TakePiece(std::string piece, DictionaryFileEntries& entries, DictionaryFileLines* kept, DictionaryFileText* text)
{
    DictionaryFileEntry entry;
    // ParseLine shortens the piece, so a copy with its line end is held for the passed-over text.
    // A piece is never empty here, as Read hands over only pieces with something other than blanks
    // in them, and back() relies on that.
    const std::string asRead = piece;
    const LineKind kind = ParseLine(piece, entry);
    if (kind == LineKind::None)
    {
        // Whole lines only: a piece of a longer line written on a line of its own would end
        // in a line break the toolkit takes for an empty line, where it stops reading.
        if (text != nullptr && (asRead.back() == '\n' || asRead.size() < kLongestLine - 1))
            text->passedOver.push_back(asRead);
        return;
    }
    const uint32_t key = Key(entry.group, entry.element);
    // The tag leaves both maps before it enters one of them, so it is never in both. If "10 20 LO
    // A" is followed by "10 20 cs B", the entry goes and only the kept line stays. The entry goes
    // even when the caller did not ask for kept lines.
    entries.erase(key);
    if (kept != nullptr)
        kept->erase(key);
    if (kind == LineKind::Entry)
        entries[key] = entry;
    else if (kept != nullptr)
        (*kept)[key] = piece;
}
} // namespace

namespace DictionaryFile
{
DictionaryFileEntries Read(const std::string& path, DictionaryFileLines* kept, DictionaryFileText* text)
{
    DictionaryFileEntries entries;
    // Both outputs are emptied before the first early return, so a file that cannot be opened
    // leaves nothing over from an earlier read.
    if (kept != nullptr)
        kept->clear();
    if (text != nullptr)
        *text = {};
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return entries;
    // Binary mode leaves CR LF untranslated, so the pieces are counted in the file's own
    // characters and the tail keeps its bytes.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return entries;
    // The pieces the toolkit's reader takes: a line, or the next 1022 characters of a longer
    // one, so that exactly the entries it loads are found.
    // A piece of blanks only (an empty line) ends what the toolkit loads.
    auto isBlankPiece = [](const std::string& p) { return p.find_first_not_of(" \t\r\n\v\f") == std::string::npos; };
    std::string piece;
    bool bEnded = false;
    // The end flag is tested before the next character is fetched; the other way round, the first
    // character after the blank piece would be read and lost from the tail.
    for (int ch = 0; !bEnded && (ch = std::fgetc(file)) != EOF;)
    {
        piece.push_back(static_cast<char>(ch));
        if (ch == '\n' || piece.size() == kLongestLine - 1)
        {
            if (isBlankPiece(piece))
                bEnded = true;
            else
            {
                TakePiece(piece, entries, kept, text);
                piece.clear();
            }
        }
    }
    // A blank piece was not cleared above, so it is still held and becomes the start of the tail.
    // Without one, a last line that lacks a line break is taken like the others, and mere blanks
    // at the end become the tail.
    if (bEnded)
    {
        for (int ch = 0; (ch = std::fgetc(file)) != EOF;)
            piece.push_back(static_cast<char>(ch));
        if (text != nullptr)
            text->tail = piece;
    }
    else if (!piece.empty() && !isBlankPiece(piece))
        TakePiece(piece, entries, kept, text);
    else if (text != nullptr)
        text->tail = piece;
    std::fclose(file);
    return entries;
}

// The file's own text wins over the dictionary in memory. As Line uses this too, an entry read
// without a description is written back with the one the dictionary gives.
std::string Description(const DictionaryFileEntry& entry)
{
    if (!entry.description.empty())
        return entry.description;
    return static_cast<const char*>(g_clDicomDictionary.GetDescription(entry.group, entry.element));
}

std::string Line(const DictionaryFileEntry& entry)
{
    // Two numbers of at most four digits with a blank after each need 10 characters and the
    // terminating NUL. Leading zeros are not written: group 0x0008 becomes "8".
    char numbers[16];
    std::snprintf(numbers, sizeof(numbers), "%X %X ", entry.group, entry.element);
    std::string line = numbers + entry.vr.substr(0, 31) + " " + Description(entry);
    // A description never holds a line end; it would begin another entry.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() > kLongestLine - 2)
        line.resize(kLongestLine - 2);
    return line + "\r\n";
}

bool Write(const std::string& path, const DictionaryFileEntries& entries, const DictionaryFileLines& kept,
           const DictionaryFileText& passed)
{
    // Entries and kept lines in one ascending order of their tags.
    std::map<uint32_t, std::string> lines;
    // Kept lines go in first, so an entry with the same key would replace the kept line.
    for (const auto& [key, line] : kept)
        lines[key] = line.substr(0, kLongestLine - 2) + "\r\n";
    for (const auto& [key, entry] : entries)
    {
        if (entry.element != 0)
            lines[key] = Line(entry);
    }
    std::string text;
    // Passed-over lines keep their order but go above the entries, so a heading that stood between
    // two entries moves to the top. One that ended the file without a line break gets CR LF here,
    // or the first entry would run on in the same line.
    for (const std::string& line : passed.passedOver)
        text += line.empty() || line.back() == '\n' ? line : line + "\r\n";
    for (const auto& [key, line] : lines)
        text += line;
    // The tail must come last: reading ends at the blank line it may begin with, so entries placed
    // after it would not be loaded.
    text += passed.tail;
    return WriteBinaryFile(CStringA(path.c_str()), text.data(), text.size());
}
} // namespace DictionaryFile

// The map is not copied, so it has to outlive its use by the model. Null is allowed and gives an
// empty table.
void TableEditDictionary::setHeader(const DictionaryFileEntries* entries)
{
    beginResetModel();
    m_pEntries = entries;
    endResetModel();
}

// Rows are positions in the map, so one inserted or erased entry shifts those behind it. The full
// reset makes the view ask for every row again and drops its selection.
void TableEditDictionary::reload()
{
    beginResetModel();
    endResetModel();
}

int TableEditDictionary::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(count());
}

const DictionaryFileEntry* TableEditDictionary::entryOfRow(uint64_t row) const
{
    // The count is 0 without a map, so this test also guards the access below. The row is reached
    // by stepping through the map from its start, and the pointer given out holds until that entry
    // is erased.
    if (row >= count())
        return nullptr;
    return &std::next(m_pEntries->begin(), static_cast<std::ptrdiff_t>(row))->second;
}

bool TableEditDictionary::entryAt(uint64_t row, Entry& entry) const
{
    const DictionaryFileEntry* file = entryOfRow(row);
    if (file == nullptr)
        return false;
    entry = {file->group, file->element, QString::fromStdString(file->vr),
             QString::fromStdString(DictionaryFile::Description(*file))};
    return true;
}

NSEditDictionary::NSEditDictionary() : PlatformWindowController("NSEditDictionary") {}

void NSEditDictionary::buildWindow(QDialog& window)
{
    window.setWindowTitle("Edit DICOM Dictionary");
    tableEditDictionary = new TableEditDictionary;
    // The model was created without a parent; the window now owns it and deletes it.
    tableEditDictionary->setParent(&window);
    auto* layout = new QVBoxLayout(&window);
    boxDictionary = new QGroupBox(&window);
    auto* box = new QVBoxLayout(boxDictionary);
    tableView = new QTableView(boxDictionary);
    tableView->setModel(tableEditDictionary);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    // Section 3 is the description, the last of the four columns, which takes the width left over.
    tableView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    box->addWidget(tableView);
    auto* rowButtons = new QHBoxLayout;
    buttonInsertRow = new QPushButton("Insert...", boxDictionary);
    buttonDeleteRow = new QPushButton("Delete", boxDictionary);
    rowButtons->addWidget(buttonInsertRow);
    rowButtons->addWidget(buttonDeleteRow);
    rowButtons->addStretch(1);
    box->addLayout(rowButtons);
    layout->addWidget(boxDictionary, 1);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("Help", &window);
    auto* cancel = new QPushButton("Cancel", &window);
    auto* ok = new QPushButton("OK", &window);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    for (QPushButton* button : {buttonInsertRow, buttonDeleteRow, help, cancel, ok})
        button->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setStandardButtons(ok, cancel);
    // The selection model exists only once the view has its model, and setModel replaces it, so
    // this connection has to follow setModel.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    QObject::connect(buttonInsertRow, &QPushButton::clicked, [this] { onButtonInsertRow(); });
    QObject::connect(buttonDeleteRow, &QPushButton::clicked, [this] { onButtonDeleteRow(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    window.resize(620, 480);
}

void NSEditDictionary::windowDidLoad()
{
    PlatformWindowController::windowDidLoad();
    // Cancel is the result of the window until OK closes it with another code.
    setCloseCode(CloseCancel);
    boxDictionary->setTitle(QString::fromStdString(std::filesystem::path(strPathName).filename().string()));
    readDictionary();
    // The model gets the address of the member map, which stays the same when readDictionary
    // assigns new contents to it; only a reset is needed after that.
    tableEditDictionary->setHeader(&clHeader);
    selectFirstRow();
    enableDeleteRowButton();
    tellKeptLines();
}

void NSEditDictionary::readDictionary()
{
    clHeader = DictionaryFile::Read(strPathName, &clKept, &clText);
}

void NSEditDictionary::tellKeptLines() const
{
    if (clKept.empty())
        return;
    // At most 20 lines are listed, so 25 kept lines show 20 of them and "(and 5 more)".
    constexpr size_t kListed = 20;
    std::string message = std::filesystem::path(strPathName).filename().string() +
                          "\nThese lines cannot be shown here; they are kept as they are:";
    size_t listed = 0;
    for (const auto& [key, line] : clKept)
        if (listed++ < kListed)
            message += "\n" + line;
    if (clKept.size() > kListed)
        message += "\n(and " + std::to_string(clKept.size() - kListed) + " more)";
    NSUtilities::showInformationMessage(message);
}

void NSEditDictionary::selectFirstRow()
{
    tableEditDictionary->reload();
    if (tableEditDictionary->count() > 0)
        tableView->selectRow(0);
    // A model reset clears the selection without a selectionChanged signal, and an empty table has
    // no row to select, so the Delete button has to be set here explicitly.
    enableDeleteRowButton();
}

void NSEditDictionary::enableDeleteRowButton()
{
    buttonDeleteRow->setEnabled(tableView->selectionModel()->hasSelection());
}

void NSEditDictionary::onTableSelectionChanged()
{
    enableDeleteRowButton();
}

void NSEditDictionary::onButtonInsertRow()
{
    NSAddDictionaryItem item;
    if (item.runModal() == CloseOK && item.getVR())
    {
        DictionaryFileEntry entry;
        entry.group = static_cast<unsigned short>(item.getGroup());
        entry.element = static_cast<unsigned short>(item.getElement());
        entry.vr = *item.getVR();
        entry.description = item.getDescription();
        // Element 0000 is not added, since Read treats such lines as ones the table cannot show
        // and Write skips them among the entries. An entry already there for the tag is replaced,
        // and a kept line for it is dropped so that the tag stays in one map.
        if (entry.element != 0)
        {
            clHeader[Key(entry.group, entry.element)] = entry;
            clKept.erase(Key(entry.group, entry.element));
        }
    }
    selectFirstRow();
}

void NSEditDictionary::onButtonDeleteRow()
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The key is computed from the entry before erase runs, as the pointer is invalid once the
    // entry is gone.
    if (const DictionaryFileEntry* entry = tableEditDictionary->entryOfRow(static_cast<uint64_t>(rows.first().row())))
        clHeader.erase(Key(entry->group, entry->element));
    selectFirstRow();
}

void NSEditDictionary::onButtonHelp()
{
    HelpBook::Open("utilities_edit_dicom_dictionary");
}

void NSEditDictionary::onButtonOK()
{
    // A file that cannot be written is said so, and the window stays up with the entries.
    if (!DictionaryFile::Write(strPathName, clHeader, clKept, clText))
    {
        NSUtilities::showWarningMessage(std::filesystem::path(strPathName).filename().string() +
                                        "\nThe dictionary could not be written.");
        return;
    }
    closeWindow(CloseOK);
}
