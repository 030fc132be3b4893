#pragma once

// What the batch windows share: the folder scan, the output name beside each source, the
// overwrite decision of a run, the list of processed files and the summary alert.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDicomHeader;
class QDialog;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace BatchSupport
{
// A file the scans never open: images and texts written by the batch tools themselves, and the
// file-set and desktop files.
bool isExcludedFile(const std::string& path);

// The DICOM files below the folder, in the walk's order. Subfolders are entered only when
// asked; links to folders are never followed. keep (when given) sees every file whose header
// reads and says whether it is listed; cancelled (when given) is asked before each entry and
// ends the walk with what was found.
using HeaderFilter = std::function<bool(const std::string& path, CDicomHeader& header)>;
std::vector<std::string> scanFolder(const std::string& folder, bool includeSubfolders, const HeaderFilter& keep = {},
                                    const std::function<bool()>& cancelled = {});

// The scan under the progress window with Cancel: the walk lists the files first, then their
// headers are read one step each ("Scanning file k from N"). A Cancel ends the scan at the next
// file and sets bCancelled; what was found is then not to be worked on.
std::vector<std::string> scanFolderStepped(const std::string& folder, bool includeSubfolders, bool& bCancelled,
                                           const HeaderFilter& keep = {});

// The frame count of a header: Number of Frames, else 1 for an image and 0 otherwise.
int64_t frameCountOf(CDicomHeader& header);

// The path the outputs of a source are named from: the source itself when its extension is
// empty or all digits (names made of UIDs stay whole), else the source without its extension.
// The name part is made safe as one path component, so the output stays in the source's folder.
std::string outputBase(const std::string& source);

// True when the output path is the source itself (the same file, however named): such an
// output is never written.
bool isSourceItself(const std::string& output, const std::string& source);

// What a run reports besides the files it processed: the sources whose output could not be
// written, and those left alone because an output would have replaced them.
struct Tally
{
    std::vector<std::string> failed;
    std::vector<std::string> sameAsSource;
    bool empty() const { return failed.empty() && sameAsSource.empty(); }
};

// The lines of the tally for the closing message ("" for an empty tally).
std::string tallyText(const Tally& tally);

// The overwrite question of one run, answered once per existing output.
class Overwrite
{
public:
    explicit Overwrite(bool prompt) : m_bPrompt(prompt) {}
    // True when the output may be written: nothing there, no prompt, or the answer allows it.
    // A folder at the path is never replaced.
    bool mayWrite(const std::string& path);
    bool yesToAll() const { return m_bYesToAll; }
    bool noToAll() const { return m_bNoToAll; }

private:
    bool m_bPrompt;
    bool m_bYesToAll = false;
    bool m_bNoToAll = false;
};

// How a run over the files ended: the files work answered true for, and whether Cancel
// stopped it.
struct RunOutcome
{
    size_t nDone = 0;
    size_t nCount = 0;
    bool bCancelled = false;
};

// Runs work over each path in turn with the progress window up ("<verb> file n from N"),
// stopping before the next path once Cancel was pressed. A path that work answers true for is
// appended to the view.
RunOutcome runFiles(const std::vector<std::string>& paths, const std::string& verb, QTextEdit* view,
                    const std::function<bool(const std::string& path)>& work);

// What a cancelled run tells: "The <command> was cancelled: k of N files were <done>.", or,
// when the scan was cancelled, that nothing was.
std::string cancelledText(const std::string& command, const char* done, const RunOutcome& outcome);
std::string scanCancelledText(const std::string& command, const char* done);

// Appends the path as a new line of the view and scrolls to its end.
void appendProcessed(QTextEdit* view, const std::string& path);

// The summary of a run: "<n> files were <verb> in <m> min and <s> sec", then the tally's lines.
void showSummary(const std::string& title, const char* verb, size_t count, double seconds, const Tally& tally = {});

// A new empty file beside the path, for a write that replaces the path only when complete; it
// gets the mode the umask gives. "" when none can be made.
std::string temporaryBeside(const std::string& path);

// A folder panel with the title and prompt; the chosen folder, or "" after Cancel.
std::string chooseFolder(const std::string& title = "Select Folder", const std::string& prompt = "Select Folder");

// The "Folder:" row of the batch and search windows: a read-only field and its Browse button.
struct FolderRow
{
    QLineEdit* field = nullptr;
    QPushButton* browse = nullptr;
};
FolderRow addFolderRow(QDialog& window, QVBoxLayout& layout, std::function<void()> browse);
} // namespace BatchSupport
