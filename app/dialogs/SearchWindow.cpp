/*
 * Scans a folder for DICOM files, lists the matches and acts on the selected rows. The derived
 * window supplies the criteria widgets, the table model and the match test, which buildWindow and
 * scanFolder call at fixed points. A search replaces m_results as a whole and hands the same
 * shared list to the table, so the code takes a row number of the view as an index into that list.
 * The actions get their indexes from selectedRows, which drops those outside the list. Browse
 * enables Search, and a selection enables the four actions.
 */
#include "dialogs/SearchWindow.h"

#include "dialogs/BatchSupport.h"
#include "dicom/CDicomHeader.h"
#include "dicom/NSDicomString.h"
#include "series/CDicomSeries.h"
#include "shell/AppDelegate.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitCancel.h"
#include "ui/common/NSWaitProgressCancel.h"
#include "ui/common/PeekEvent.h"
#include "ui/dialogs/NSPreviewSeries.h"

#include "PlatformDesktop.h"
#include "PlatformRunLoop.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace
{
// The warning after a copy with failures: the files that were not copied, the first ten by path.
std::string NotCopiedMessage(const std::vector<std::string>& failed, bool bSameFolder)
{
    constexpr size_t kNamed = 10;
    std::string message = "Some files were not copied!";
    for (size_t i = 0; i < failed.size() && i < kNamed; ++i)
        message += "\n" + failed[i];
    // Thirteen failures name ten files and end with "... and 3 more"; exactly ten end without this
    // line.
    if (failed.size() > kNamed)
        message += "\n... and " + std::to_string(failed.size() - kNamed) + " more";
    if (bSameFolder)
        message += "\nFiles with the same source and destination were not copied either.";
    return message;
}
} // namespace

SearchWindow::SearchWindow(std::string layoutName, std::string title, std::string helpAnchor)
    : PlatformWindowController(std::move(layoutName)), m_strTitle(std::move(title)),
      m_strHelpAnchor(std::move(helpAnchor))
{
}

namespace
{
// The window is the button's parent and deletes it. The connection has no context object, so it
// lasts as long as the button, and whatever the action captures must live that long too.
QPushButton* Button(QDialog& window, QHBoxLayout& row, const char* label, std::function<void()> action)
{
    auto* button = new QPushButton(label, &window);
    // In a QDialog a push button is auto-default unless told otherwise, and Enter in a text field
    // would then press one of them.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, std::move(action));
    row.addWidget(button);
    return button;
}
} // namespace

void SearchWindow::buildWindow(QDialog& window)
{
    window.setWindowTitle(QString::fromStdString(m_strTitle));
    auto* layout = new QVBoxLayout(&window);
    const BatchSupport::FolderRow folder = BatchSupport::addFolderRow(window, *layout, [this] { onButtonBrowse(); });
    textFieldFolder = folder.field;
    buttonBrowse = folder.browse;
    checkIncludeSubdirectories = new QCheckBox("Include subfolders", &window);
    checkIncludeSubdirectories->setChecked(true);
    layout->addWidget(checkIncludeSubdirectories);
    // The derived window adds its rows between the subfolder box and the Search row. The folder
    // field and the box exist by now, while the table, the status line and the Search and action
    // buttons are still null.
    buildCriteria(window, *layout);
    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    buttonSearch = Button(window, *searchRow, "Search", [this] { onButtonSearch(); });
    layout->addLayout(searchRow);

    m_table = makeTable();
    tableView = new QTableView(&window);
    // QTableView does not take ownership of its model, so m_table must keep it alive for as long
    // as the view uses it.
    tableView->setModel(m_table.get());
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(tableView, 1);
    // setModel gives the view a new selection model, so this connection has to come after it; a
    // later setModel would need a new one.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    textFieldResult = new QLabel(&window);
    textFieldResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(textFieldResult);

    auto* actions = new QHBoxLayout;
    Button(window, *actions, "Help", [this] { onButtonHelp(); });
    actions->addStretch(1);
    buttonShowInFinder = Button(window, *actions, "Show in File Manager", [this] { onButtonShowInFinder(); });
    buttonCopyToFolder = Button(window, *actions, "Copy to Folder...", [this] { onButtonCopyToFolder(); });
    buttonPreviewFile = Button(window, *actions, "Preview", [this] { onButtonPreviewFile(); });
    buttonOpenFile = Button(window, *actions, "Open", [this] { onButtonOpenFiles(); });
    QPushButton* close = Button(window, *actions, "Close", [this] { onButtonClose(); });
    layout->addLayout(actions);
    setStandardButtons(nullptr, close);
    window.resize(760, 560);
}

void SearchWindow::windowDidLoad()
{
    for (QPushButton* each : {buttonShowInFinder, buttonCopyToFolder, buttonPreviewFile, buttonOpenFile, buttonSearch})
        each->setEnabled(false);
}

void SearchWindow::windowWillClose()
{
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

void SearchWindow::onButtonBrowse()
{
    const std::string folder = BatchSupport::chooseFolder();
    // An empty path means that no folder was chosen; the field and the Search button keep their
    // state, so an earlier folder can still be searched.
    if (folder.empty())
        return;
    textFieldFolder->setText(QString::fromStdString(folder));
    buttonSearch->setEnabled(true);
}

void SearchWindow::onButtonSearch()
{
    // The table lets go of the old list before the scan, which handles events while it runs.
    // m_results keeps the old rows until the new list is complete.
    m_table->setArray(nullptr);
    NSSearchResults found = scanFolder();
    m_results = std::make_shared<NSSearchResults>(std::move(found));
    m_table->setArray(m_results);
    onTableSelectionChanged();
}

// A cancelled scan returns the rows found so far, and onButtonSearch shows them like a full
// result.
NSSearchResults SearchWindow::scanFolder()
{
    NSSearchResults found;
    NSWaitCancel wait;
    wait.setMessageString("Scanning directories");
    wait.beginModalSession();
    wait.runModalSession();
    BatchSupport::scanFolder(
        textFieldFolder->text().toStdString(), checkIncludeSubdirectories->isChecked(),
        [&](const std::string& path, CDicomHeader& header)
        {
            textFieldResult->setText(QString::fromStdString(path));
            // One pending event, so that the Cancel button can act.
            PeekEvent();
            std::shared_ptr<NSSearchResult> result = match(path, header);
            if (result)
                found.push_back(std::move(result));
            return false;
        },
        [&] { return wait.isCanceled(); });
    textFieldResult->clear();
    wait.endModalSession();
    return found;
}

std::shared_ptr<NSSearchResult> SearchWindow::resultOf(const std::string& path, CDicomHeader& header)
{
    const CStringA charset = header.GetCodePageString();
    const auto decoded = [&](CStringA value)
    {
        // DICOM pads text values to an even length, often with a blank, which would otherwise end
        // up in the table.
        value.Trim();
        return NSDicomString::getString(static_cast<const char*>(value), static_cast<const char*>(charset));
    };
    auto result = std::make_shared<NSSearchResult>();
    result->patientName = decoded(header.GetPatientName());
    result->patientID = decoded(header.GetPatientID());
    result->studyDate = decoded(header.GetStudyDate());
    result->modality = decoded(header.GetModality());
    result->frames = BatchSupport::frameCountOf(header);
    result->pathFile = path;
    return result;
}

// White space alone starts a new word, so "DOE^JOHN smith" becomes "Doe^john Smith".
std::string SearchWindow::capitalized(const std::string& text)
{
    // Letters of the ASCII range change case; the bytes of other characters stay as they are.
    std::string out = text;
    bool start = true;
    for (char& c : out)
    {
        // The character functions need a value in the range of unsigned char; a plain char may be
        // negative for the bytes of a multi-byte character.
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u))
        {
            start = true;
            continue;
        }
        if (u < 0x80)
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        // A digit at the front uses up the start of the word as well: "3RD" becomes "3rd".
        start = false;
    }
    return out;
}

bool SearchWindow::compareString(const std::string& p, const std::string& v)
{
    // An empty pattern sets no condition. A pattern without wildcards has its one chance to match
    // in this comparison.
    if (p.empty() || p == v)
        return true;
    const bool star = p.find('*') != std::string::npos;
    const bool question = p.find('?') != std::string::npos;
    // Without a star each "?" takes exactly one character, so the lengths must agree: "A?C" is
    // turned away here for "ABCD".
    if (!star && (!question || p.size() != v.size()))
        return false;
    size_t j = 0, k = 0;
    while (j < p.size() && k < v.size())
    {
        if (p[j] == '*')
        {
            while (j < p.size() && p[j] == '*')
                ++j;
            if (j == p.size())
                return true;
            if (p[j] == '?')
                continue;
            const size_t found = v.find(p[j], k);
            if (found == std::string::npos)
                return false;
            k = found + 1;
            ++j;
        }
        else
        {
            if (p[j] != '?' && p[j] != v[k])
                return false;
            ++j;
            ++k;
            if (j == p.size() && k < v.size())
                return false;
        }
    }
    // The value may run out first; what is left of the pattern must then be stars. "AB*" accepts
    // "AB" with the star left over, while "AB*C" does not.
    return std::all_of(p.begin() + static_cast<long>(j), p.end(), [](char c) { return c == '*'; });
}

std::vector<int> SearchWindow::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : tableView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Qt promises no order for the selected rows; once sorted, the first entry is the topmost row,
    // which the status line and the preview use.
    std::sort(rows.begin(), rows.end());
    // The callers index m_results without a test of their own, so a row beyond the list is removed
    // here.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int r) { return r < 0 || static_cast<size_t>(r) >= m_results->size(); }),
               rows.end());
    return rows;
}

void SearchWindow::onTableSelectionChanged()
{
    const std::vector<int> rows = selectedRows();
    for (QPushButton* each : {buttonShowInFinder, buttonCopyToFolder, buttonPreviewFile, buttonOpenFile})
        each->setEnabled(!rows.empty());
    if (!rows.empty())
        textFieldResult->setText(QString::fromStdString((*m_results)[static_cast<size_t>(rows.front())]->pathFile));
}

void SearchWindow::onButtonShowInFinder()
{
    // The file manager shows each folder that holds a selected file, once.
    std::set<std::string> shown;
    for (int r : selectedRows())
    {
        const std::string folder = fs::path((*m_results)[static_cast<size_t>(r)]->pathFile).parent_path().string();
        if (shown.insert(folder).second)
            PlatformDesktop::OpenFile(folder);
    }
}

// Copies the selected files one by one and ends with a single message. Failures come first, then
// files that already lie in the chosen folder; a new DICOMDIR is made when there were neither and
// the folder had none.
void SearchWindow::onButtonCopyToFolder()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    const std::string chosen = BatchSupport::chooseFolder("Select Destination Folder", "Select");
    if (chosen.empty())
        return;
    const std::string destination = NSDicomString::addPathSymbol(chosen);
    // A file set already there keeps its DICOMDIR: a new one made from this folder's files
    // would drop the records of every file elsewhere in the set.
    std::error_code dirError;
    const bool bHadDicomDir = fs::exists(destination + "DICOMDIR", dirError);

    const std::string count = std::to_string(rows.size());
    NSWaitProgressCancel progress;
    progress.setMessageString("Copying file 1 from " + count);
    progress.setProgressMaxValue(rows.size());
    progress.beginModalSession();
    std::vector<std::string> failed;
    bool bSameFolder = false;
    // Always asked: the question has no box of its own here.
    BatchSupport::Overwrite overwrite(true);
    for (size_t m = 0; m < rows.size() && !progress.isCanceled(); ++m)
    {
        progress.setMessageString("Copying file " + std::to_string(m + 1) + " from " + count + "...");
        progress.setProgressPosition(m + 1);
        const fs::path source((*m_results)[static_cast<size_t>(rows[m])]->pathFile);
        const fs::path target = fs::path(destination) / NSUtilities::safeFileName(source.filename().string());
        std::error_code error;
        // Compared by the file system and not by spelling, so a link to the same folder is
        // recognised too. The test comes before the overwrite question, which would be pointless
        // for a file that is not going to be copied.
        if (fs::equivalent(source.parent_path(), target.parent_path(), error))
        {
            bSameFolder = true;
            continue;
        }
        if (!overwrite.mayWrite(target.string()))
            continue;
        // A failed copy leaves no partial file and the run goes on with the next row.
        const std::string temporary = BatchSupport::temporaryBeside(target.string());
        // The data goes to a temporary name beside the target and is then renamed onto it, so an
        // existing target stays whole until the new copy is complete. With both names in one
        // folder the rename does not cross file systems.
        if (temporary.empty() || !fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error) ||
            std::rename(temporary.c_str(), target.c_str()) != 0)
        {
            if (!temporary.empty())
                fs::remove(temporary, error);
            failed.push_back(source.string());
        }
    }
    const bool bCancelled = progress.isCanceled();
    progress.endModalSession();
    // Files copied before the Cancel stay in the folder; no message is shown and no DICOMDIR is
    // made.
    if (bCancelled)
        return;
    if (!failed.empty())
        NSUtilities::showWarningMessage(NotCopiedMessage(failed, bSameFolder));
    else if (bSameFolder)
        NSUtilities::showWarningMessage("Files with the same source and destination were not copied!");
    else if (bHadDicomDir)
        NSPopUpHUD::showWithDelay(2,
                                  "The file(s) was copied successfully; the folder's DICOMDIR was left as it was "
                                  "and does not list them",
                                  1.0);
    else
    {
        NSUtilities::createDICOMDIRAtPath(destination, false, false);
        NSPopUpHUD::showWithDelay(2, "The file(s) was copied successfully", 1.0);
    }
}

void SearchWindow::onButtonPreviewFile()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    CDicomSeries series;
    CStringA path((*m_results)[static_cast<size_t>(rows.front())]->pathFile.c_str());
    if (!series.OpenFile(path) || series.GetFrameCount() == 0)
    {
        NSUtilities::showWarningMessage("The file could not be read!");
        return;
    }
    // The preview gets a pointer to the local series; declared after it, the preview is destroyed
    // first.
    NSPreviewSeries preview;
    preview.initWithDicomSeries(&series);
    preview.runModal();
}

void SearchWindow::onButtonOpenFiles()
{
    if (m_pDelegate == nullptr)
        return;
    for (int r : selectedRows())
        m_pDelegate->openFile((*m_results)[static_cast<size_t>(r)]->pathFile);
}

void SearchWindow::onButtonHelp()
{
    HelpBook::Open(m_strHelpAnchor);
}
