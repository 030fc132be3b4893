/*
 * Finds the files of a batch run, works through them one by one and words the result. The walk
 * lists candidate paths without opening them, then each header is read to decide whether the path
 * stays. The resulting list goes to runFiles, which calls the caller's work per path and counts
 * the successes. Its outcome and the caller's Tally then feed either the cancelled text or the
 * summary. The answers to the overwrite question live in an Overwrite object, so one object should
 * serve exactly one run.
 */
#include "dialogs/BatchSupport.h"

#include "commands/CommandProgress.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "ui/common/NSUtilities.h"

#include "PlatformAlert.h"
#include "PlatformPanels.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string Lower(std::string text)
{
    // The character is taken as unsigned char because std::tolower is undefined for negative
    // values, which bytes of non-ASCII names can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

bool BatchSupport::isExcludedFile(const std::string& path)
{
    const fs::path p(path);
    const std::string name = Lower(p.filename().string());
    if (name == ".ds_store" || name == "dicomdir" || name == "dicomdir.old")
        return true;
    // extension() keeps the dot, hence the dots in the list: "Scan.JPG" gives ".jpg" and is
    // excluded. A file named just ".txt" has no extension for std::filesystem and is not.
    const std::string extension = Lower(p.extension().string());
    for (const char* each : {".txt", ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".png", ".bmp"})
        if (extension == each)
            return true;
    return false;
}

namespace
{
// The walk's files that a scan may open, in its order; cancelled ends the walk.
std::vector<std::string> ListFiles(const std::string& folder, bool includeSubfolders,
                                   const std::function<bool()>& cancelled)
{
    std::vector<std::string> paths;
    std::error_code error;
    // An empty, missing or non-folder path is no error here: the caller simply gets an empty list.
    if (folder.empty() || !fs::is_directory(folder, error))
        return paths;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // increment(error) is used in place of ++, which could throw. An error ends the walk and the
    // files found so far are still returned.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (cancelled && cancelled())
            break;
        const fs::directory_entry& entry = *it;
        std::error_code kind;
        if (entry.is_directory(kind))
        {
            // A link to a folder is not walked (the iterator follows none), nor listed.
            if (!includeSubfolders)
                it.disable_recursion_pending();
            continue;
        }
        // Links are followed by this test, so a link to a regular file is listed, while a broken
        // link, a pipe or a socket is not.
        if (!entry.is_regular_file(kind))
            continue;
        std::string path = entry.path().string();
        if (!BatchSupport::isExcludedFile(path))
            paths.push_back(std::move(path));
    }
    return paths;
}

// Whether the file's header reads and the filter (when given) lists it.
bool IsListed(const std::string& path, const BatchSupport::HeaderFilter& keep)
{
    CDicomHeader header;
    if (!header.ReadHeader(CStringA(path.c_str()), true))
        return false;
    // Without a filter, a header that reads is enough.
    return !keep || keep(path, header);
}
} // namespace

std::vector<std::string> BatchSupport::scanFolder(const std::string& folder, bool includeSubfolders,
                                                  const HeaderFilter& keep, const std::function<bool()>& cancelled)
{
    std::vector<std::string> paths;
    for (std::string& path : ListFiles(folder, includeSubfolders, cancelled))
    {
        // cancelled is asked again here because the walk is already over. Cancelling in either
        // phase returns the shorter list, with no sign that it is incomplete.
        if (cancelled && cancelled())
            break;
        if (IsListed(path, keep))
            paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<std::string> BatchSupport::scanFolderStepped(const std::string& folder, bool includeSubfolders,
                                                         bool& bCancelled, const HeaderFilter& keep)
{
    bCancelled = false;
    std::vector<std::string> paths;
    // The walk gets no cancel function: Cancel takes effect only once the headers are read, when
    // the number of steps is known.
    const std::vector<std::string> files = ListFiles(folder, includeSubfolders, {});
    // Returns before the progress window is made, so an empty folder shows none, and bCancelled
    // stays false.
    if (files.empty())
        return paths;
    CommandProgress progress("Scanning file", files.size());
    // A header read is short: the window is served a few times a second, not after each.
    progress.serveEventsEvery(std::chrono::milliseconds(15));
    for (const std::string& path : files)
    {
        if (!progress.step())
        {
            // Unlike scanFolder, this drops what was found, so the caller must look at the flag to
            // tell a cancelled scan from an empty folder.
            bCancelled = true;
            return {};
        }
        if (IsListed(path, keep))
            paths.push_back(path);
    }
    return paths;
}

int64_t BatchSupport::frameCountOf(CDicomHeader& header)
{
    // The element itself: a header read without pixel data has no pixel module yet.
    if (CDicomTag* lpTag = header.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008)))
        return lpTag->GetIntegerValue();
    // Reached only when the element is absent; a value that is present, even 0, is returned as it
    // stands.
    return header.IsImageFile() ? 1 : 0;
}

std::string BatchSupport::outputBase(const std::string& source)
{
    const fs::path p(source);
    std::string name = p.filename().string();
    // Only the last extension goes: "a.b.dcm" becomes "a.b". A name such as "1.2.3" stays whole,
    // since cutting ".3" would give "1.2.3" and "1.2.4" the same output name.
    if (!NSUtilities::hasArithmeticExtension(source))
        name = p.stem().string();
    return (p.parent_path() / NSUtilities::safeFileName(name)).string();
}

bool BatchSupport::Overwrite::mayWrite(const std::string& path)
{
    std::error_code error;
    // The link itself is examined, not its target, so a link that points nowhere still counts as
    // an existing output.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status))
        return true;
    // A folder of that name is somebody's data, not an old output.
    if (fs::is_directory(status))
        return false;
    // The folder test above comes first, so neither a missing prompt nor "yes to all" can override
    // it.
    if (!m_bPrompt || m_bYesToAll)
        return true;
    if (m_bNoToAll)
        return false;
    const int answer =
        NSUtilities::showOverwriteMessage("The file " + fs::path(path).filename().string() + " already exists!");
    // 1000 allows this file only, 1001 this and all later ones, and 1003 refuses this and all
    // later ones. Another answer refuses just this file, and the next existing output asks again.
    m_bYesToAll = answer == 1001;
    m_bNoToAll = answer == 1003;
    return answer == 1000 || answer == 1001;
}

BatchSupport::RunOutcome BatchSupport::runFiles(const std::vector<std::string>& paths, const std::string& verb,
                                                QTextEdit* view,
                                                const std::function<bool(const std::string& path)>& work)
{
    RunOutcome outcome;
    outcome.nCount = paths.size();
    CommandProgress progress(verb + " file", paths.size());
    for (const std::string& path : paths)
    {
        // Cancel is looked at between files, so work is not broken off in the middle of one.
        if (!progress.step())
        {
            outcome.bCancelled = true;
            break;
        }
        // A false answer does not stop the run; the path is just not counted or shown. With 5
        // paths, the second refused and Cancel before the fourth, nDone is 2 and nCount 5.
        if (!work(path))
            continue;
        appendProcessed(view, path);
        ++outcome.nDone;
    }
    return outcome;
}

std::string BatchSupport::cancelledText(const std::string& command, const char* done, const RunOutcome& outcome)
{
    // The wording follows the total, not the number done: "1 of 5 files were", but "0 of 1 file
    // was".
    return "The " + command + " was cancelled: " + std::to_string(outcome.nDone) + " of " +
           std::to_string(outcome.nCount) + (outcome.nCount == 1 ? " file was " : " files were ") + done + ".";
}

std::string BatchSupport::scanCancelledText(const std::string& command, const char* done)
{
    return "The " + command + " was cancelled while the folder was scanned: no file was " + done + ".";
}

void BatchSupport::appendProcessed(QTextEdit* view, const std::string& path)
{
    if (view == nullptr)
        return;
    const QString line = QString::fromStdString(path);
    const QString text = view->toPlainText();
    // The whole text is set anew, which moves the view back to the top; the scroll below returns
    // it to the newest line.
    view->setPlainText(text.isEmpty() ? line : text + "\r\n" + line);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

bool BatchSupport::isSourceItself(const std::string& output, const std::string& source)
{
    std::error_code error;
    // equivalent compares the files, not the spelling of the paths, so a link to the source is
    // recognised too. It reports an error for a missing file, so existence is tested first; an
    // error counts as "not the same".
    return std::filesystem::exists(output, error) && std::filesystem::equivalent(output, source, error);
}

// Each group begins with a line break, so the text can be put straight after a message.
std::string BatchSupport::tallyText(const Tally& tally)
{
    std::string text;
    if (!tally.failed.empty())
    {
        text += "\n" + std::to_string(tally.failed.size()) + " failed (the output could not be written):";
        for (const std::string& path : tally.failed)
            text += "\n" + path;
    }
    if (!tally.sameAsSource.empty())
    {
        text += "\n" + std::to_string(tally.sameAsSource.size()) +
                " skipped (the output would have replaced the file itself):";
        for (const std::string& path : tally.sameAsSource)
            text += "\n" + path;
    }
    return text;
}

void BatchSupport::showSummary(const std::string& title, const char* verb, size_t count, double seconds,
                               const Tally& tally)
{
    // Rounds to the nearest second before splitting: 125.6 becomes 126, shown as 2 min and 6 sec.
    const int total = static_cast<int>(seconds + 0.5);
    char text[160];
    std::snprintf(text, sizeof(text), "%zu files were %s in %d min and %d sec", count, verb, total / 60, total % 60);
    // The tally is added outside the fixed buffer, so a long list of paths is not cut off.
    PlatformAlert::Run(tally.empty() ? AlertStyle::Information : AlertStyle::Warning, title, text + tallyText(tally));
}

std::string BatchSupport::temporaryBeside(const std::string& path)
{
    static unsigned s_nCounter = 0;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // The process id and a counter that runs on between calls keep names apart: "a.dcm" may
        // give "a.dcm.part512-1", then "a.dcm.part512-2".
        const std::string candidate = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++s_nCounter);
        // O_EXCL makes the call fail if the name is taken, so an existing file is never opened or
        // emptied. The created file is left for the caller to rename or remove.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; a missing folder or a lack of rights would fail
        // again.
        if (errno != EEXIST)
            break;
    }
    return {};
}

std::string BatchSupport::chooseFolder(const std::string& title, const std::string& prompt)
{
    return PlatformPanels::ChooseFolder(title, prompt);
}

// The window owns the widgets, so the returned pointers are valid only as long as it lives.
// Whatever browse captures must remain valid while the button can be clicked.
BatchSupport::FolderRow BatchSupport::addFolderRow(QDialog& window, QVBoxLayout& layout, std::function<void()> browse)
{
    FolderRow row;
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel("Folder:", &window));
    row.field = new QLineEdit(&window);
    row.field->setReadOnly(true);
    line->addWidget(row.field, 1);
    row.browse = new QPushButton("Browse...", &window);
    // Keeps the Return key in the dialog from pressing Browse.
    row.browse->setAutoDefault(false);
    QObject::connect(row.browse, &QPushButton::clicked, std::move(browse));
    line->addWidget(row.browse);
    layout.addLayout(line);
    return row;
}
