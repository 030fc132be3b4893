#pragma once

// A folder given on the command line or dropped is read once: every file whole, side by side on
// the dispatch pool under the progress window, then the patient, study and series tree is built
// from the files in name order, as a look at each header would build it, and the files are kept
// for the series fill (CDICOMDIRThread), which parses none of them again. The folder's first
// file can be handed over as soon as it is read, for its image to show while the others are
// read: until then only the first few files are read, so that what is held before the first
// image shows stays small.

#include "core/CStringA.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDicomDir;
class CDicomFile;

// The files a folder read kept, by path, until the loader takes them; those not taken are freed
// with it.
class FolderFiles
{
public:
    FolderFiles() = default;
    ~FolderFiles() { Clear(); }
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    void Keep(const std::string& path, CDicomFile* file);
    // The file kept for path, handed over; null when none was.
    CDicomFile* Take(const std::string& path);
    size_t Count() const { return m_files.size(); }
    void Clear();

private:
    std::unordered_map<std::string, CDicomFile*> m_files;
};

// A folder's files read whole on the dispatch pool, begun as soon as the program knows it will
// open the folder (start-up goes on meanwhile) and finished under the progress window.
class FolderReading
{
public:
    // Files read before the first is handed over (or found to be none to hand over).
    static constexpr size_t kReadBeforeFirst = 32;

    // Lists the folder (with its subfolders) and queues the reads of its first files.
    explicit FolderReading(const std::string& folder);
    // Stops the reads not begun, waits for the others and frees what was read and not taken.
    ~FolderReading();
    FolderReading(const FolderReading&) = delete;
    FolderReading& operator=(const FolderReading&) = delete;

    const std::string& Folder() const { return m_folder; }
    // Waits for the reads under "Reading file k from N" with Cancel, serving the events every few
    // milliseconds; false on Cancel, the files read then freed. onFirst, when given, is called
    // once, as soon as the folder's first file in name order that the tree takes (every file
    // before it neither read nor a data set by a look at its header) is read, with its index; the
    // other files are read after the events that follow it have been served. Without onFirst, or
    // when the first files hold none, every file is read at once.
    bool FinishUnderProgress(const std::function<void(size_t)>& onFirst = {});
    // Queues the reads of every file of the folder.
    void ReadAll();
    // The folder with its "/", the names under it in order, their paths, and what each read
    // gave (null when it did not read); the files are the caller's once finished. A file that
    // did not read whole has a look at its header instead (null when it is no data set) or is a
    // protected container.
    const CStringA& Path() const;
    const std::vector<CStringA>& Names() const;
    const std::vector<CStringA>& Paths() const;
    std::vector<CDicomFile*>& Files();
    std::unique_ptr<CDicomFile> TakeLook(size_t i);
    bool IsProtected(size_t i) const;

    struct State;

private:
    std::string m_folder;
    std::shared_ptr<State> m_state;
};

enum class FolderReadEnd
{
    Read,      // the tree holds what the folder gave (perhaps nothing)
    Cancelled, // Cancel in the progress window: nothing kept
    NoPassword // the password prompt for the folder's protected files was cancelled
};

// Finishes the reading under the progress window ("Reading file k from N" with Cancel, the events
// served every few milliseconds while the pool reads), builds the folder's tree in dir, whose path
// it sets, and keeps the files in kept. Protected files are read with the one password asked for
// once the others are in; those it does not open are added to unread. A file that does not read
// whole (or is too large to hold until its series fills) goes into the tree from a look at its
// header, as before, and its series reads it again. onFirst, when given, takes the folder's
// first file as soon as it is read, with the tree holding it alone (its patient, study and
// series the tree's first), for its image to show while the others are read; the tree then
// grows around it as it would have been built. The file is onFirst's: it is not kept.
FolderReadEnd ReadFolderWhole(FolderReading& reading, CDicomDir& dir, FolderFiles& kept,
                              std::vector<std::string>& unread, const std::function<void(CDicomFile*)>& onFirst = {});
