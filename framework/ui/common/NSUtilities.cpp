// Toolbox basics: message boxes, the data folder and its scratch folders, writing a DICOMDIR
// for a folder, and how much memory the machine has.

#include "ui/common/NSUtilities.h"

#include "EjectableMedia.h"
#include "MachineId.h"
#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "UserDefaults.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSWaitMessage.h"

#include <QUuid>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Shows modal alerts, prepares staging folders and temporary files, builds DICOMDIRs for folders
// and answers questions about the machine. Every message box here except the dictionary warning
// goes through Alert, and both kinds of staging folder come from NumberedStagingFolder, which
// warns the user itself and hands back an empty path, so callers only pass that on. The DICOMDIR
// overloads meet in WriteFolderDICOMDIR. State that outlives a call is the file counter, the
// remembered private temporary folder, the loaded dictionary and the working directory in the user
// defaults.
extern "C"
{
    // Starts at 1 and is advanced by writeTempFile even when the write then fails, so a number is
    // not handed out again after a failure.
    int64_t g_nCurrentFile = 1;
}

namespace fs = std::filesystem;

namespace
{

const char kLastRootDirectory[] = "NSNavLastRootDirectory";
const char kLastCurrentDirectory[] = "NSNavLastCurrentDirectory";

// Blocks until the user answers and returns the code of the chosen button, which callers compare
// by number; the order of buttons therefore matters.
int Alert(AlertStyle style, const char* icon, const std::string& message, const std::string& informative,
          const std::vector<std::string>& buttons)
{
    AlertRequest request;
    request.style = style;
    request.title = g_nsApplication;
    request.message = message;
    request.informative = informative;
    request.buttons = buttons;
    request.iconName = icon;
    return PlatformAlert::Run(request);
}

bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Anything at the path, a dangling link included.
bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status looks at the entry itself; following the link would report a dangling one as
    // absent. A query that fails for another reason also counts as absent, leaving the later
    // create or write to report the problem.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// One folder level, as mkdir makes it: the parent must exist.
bool MakeFolder(const std::string& path)
{
    // mkdir fails when the folder is already there, so an existing folder counts as success, while
    // a plain file of that name does not.
    return ::mkdir(path.c_str(), 0777) == 0 || IsFolder(path);
}

// "Merid Data/Temp/<prefix>nnnn" with the lowest free number; "" after a warning.
std::string NumberedStagingFolder(const char* prefix, const char* tempWarning, const char* folderWarning)
{
    const std::string documents = PlatformFolders::DocumentsFolder();
    const std::string temp = documents + "/Merid Data/Temp";
    // The empty documents path is tested first, since temp would then be "/Merid Data/Temp" at the
    // file system root. Only the last level is created here: without an existing "Merid Data"
    // folder mkdir fails and the user gets tempWarning.
    if (documents.empty() || (!IsFolder(temp) && !MakeFolder(temp)) || !IsFolder(temp))
    {
        NSUtilities::showWarningMessage(tempWarning);
        return std::string();
    }
    std::string candidate;
    for (long number = 1; number < 100000000; ++number)
    {
        char name[32];
        // Four digits is a minimum width: 7 gives "CDR0007" and 12345 gives "CDR12345". The loop
        // stops below nine digits, so a three-letter prefix needs at most 12 of the 32 bytes,
        // terminator included.
        std::snprintf(name, sizeof name, "%s%04ld", prefix, number);
        candidate = temp + "/" + name;
        if (!Exists(candidate))
            break;
    }
    if (!MakeFolder(candidate) || !IsFolder(candidate))
    {
        NSUtilities::showWarningMessage(folderWarning);
        return std::string();
    }
    return candidate;
}

// The private folder of this process for temporary files: other users cannot plant links
// where the files are written.
std::string PrivateTemporaryFolder()
{
    static std::mutex mutex;
    static std::string folder;
    std::lock_guard<std::mutex> lock(mutex);
    // Made on first use and made again if the folder has vanished since, for example through a
    // cleanup of temporary files. A failed attempt leaves the path empty, so the next call tries
    // again.
    if (folder.empty() || !IsFolder(folder))
        folder = PlatformFolders::MakePrivateTemporaryFolder("merid");
    return folder;
}

} // namespace

int NSUtilities::showInformationMessage(const std::string& message)
{
    return Alert(AlertStyle::Information, "information-icon", message, "", {"OK"});
}

int NSUtilities::showWarningMessage(const std::string& message)
{
    return Alert(AlertStyle::Warning, "warning-icon", message, "", {"OK"});
}

// The codes follow the button order, 1000 for "Yes" up to 1003 for "No To All"; reordering the
// list would change what callers read from the answer.
int NSUtilities::showOverwriteMessage(const std::string& detail)
{
    return Alert(AlertStyle::Warning, "question-icon", "Overwrite the existing file?", detail,
                 {"Yes", "Yes To All", "No", "No To All"});
}

// Works in a fixed order: numbered folder, DATA below it, template files, then the choice of
// Autorun.inf. A failure after the first step returns an empty path but leaves the folder already
// made on disk, so its number stays taken.
std::string NSUtilities::createTemporaryCDRFolder(int64_t autorun)
{
    const std::string folder = NumberedStagingFolder("CDR", "The temporary CD/DVD folder could not be created!",
                                                     "The CD/DVD folder could not be created!");
    if (folder.empty())
        return folder;
    // Upper case: the images below it are named in the disc's DICOMDIR.
    const std::string data = folder + "/DATA";
    if (!MakeFolder(data) || !IsFolder(data))
    {
        showWarningMessage("The CD/DVD data folder could not be created!");
        return std::string();
    }
    const std::string templates = PlatformFolders::ResourcePath("CDRFiles");
    if (templates.empty() || !IsFolder(templates))
    {
        showWarningMessage("The CD/DVD files are not exist!");
        return std::string();
    }
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(templates, ec))
    {
        const std::string name = entry.path().filename().string();
        // The template's own Autorun.inf is copied only for autorun 2; for 0 and 1 a variant takes
        // its place below. Any other value leaves the disc without one from the templates.
        if (autorun == 2 || name != "Autorun.inf")
        {
            std::error_code ignored;
            // Subfolders are copied whole and links are copied as links. An entry that fails to
            // copy is passed over and the rest still go in.
            fs::copy(entry.path(), fs::path(folder) / name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
        }
    }
    const char* variant = autorun == 0 ? "Autorun - f.inf" : autorun == 1 ? "Autorun - a.inf" : nullptr;
    if (variant != nullptr)
    {
        std::error_code ignored;
        // The source is the variant the loop has just copied into the staging folder, not the
        // template folder, so this has to come after the loop.
        fs::copy_file(fs::path(folder) / variant, fs::path(folder) / "Autorun.inf",
                      fs::copy_options::overwrite_existing, ignored);
    }
    return folder;
}

std::string NSUtilities::createTemporaryZipFolder()
{
    return NumberedStagingFolder("Zip", "The temporary Zip folder could not be created!",
                                 "The Zip folder could not be created!");
}

std::optional<std::string> NSUtilities::getTemporaryFolder()
{
    const std::string caches = PlatformFolders::CachesFolder();
    if (caches.empty())
        return std::nullopt;
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string folder = caches + "/" + uuid;
    std::error_code ec;
    // Creates missing parents too, including the caches folder. Success is judged by the error
    // code and the folder's presence, because the return value only tells whether something new
    // was created.
    fs::create_directories(folder, ec);
    if (ec || !IsFolder(folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> NSUtilities::getTemporaryUnzipFolder()
{
    return getTemporaryFolder();
}

std::string NSUtilities::getDictionaryFolder()
{
    return PlatformFolders::DictionaryFolder();
}

std::string NSUtilities::getTemplateFolder()
{
    return PlatformFolders::TemplateFolder();
}

std::optional<std::string> NSUtilities::getTemporaryFileName()
{
    const std::string folder = PlatformFolders::MakePrivateTemporaryFolder("temp");
    if (folder.empty())
        return std::nullopt;
    return folder;
}

// Nothing means no file was given, while an empty string means the folder or the write failed, so
// callers have to test for both. With the counter at 5 and fileNumber 3 the name is
// "~merid-5-<uid>-3.tmp", and the counter moves on to 6.
std::optional<std::string> NSUtilities::writeTempFile(CDicomFile* file, uint64_t fileNumber)
{
    if (file == nullptr)
        return std::nullopt;
    const std::string folder = PrivateTemporaryFolder();
    if (folder.empty())
        return std::string();
    // The UID comes from the file: reduced to one safe name component.
    const std::string uid = safeFileName(std::string(file->GetSOPClassUID()));
    const std::string path =
        folder + "/~merid-" + std::to_string(g_nCurrentFile++) + "-" + uid + "-" + std::to_string(fileNumber) + ".tmp";
    std::error_code ec;
    if (Exists(path))
        fs::remove(path, ec);
    if (file->WriteFile(path.c_str()) == 0)
        return std::string();
    return path;
}

namespace
{
// Reads the folder into a tree first and writes only when at least one patient was found, so a
// folder without any gets no DICOMDIR and the answer is false. The series template takes part only
// while its option is switched on. pLeftOut may be null when the caller doesn't want the names.
bool WriteFolderDICOMDIR(const std::string& folder, bool inUpperLevel, bool useSubfolders,
                         std::vector<CStringA>* pLeftOut)
{
    const CStringA templateFile = GetUseSeriesTemplate() ? GetSeriesTemplateFile() : CStringA("");
    CDicomDir tree;
    tree.CreateFromPath(folder.c_str(), useSubfolders, templateFile, inUpperLevel);
    if (tree.GetPatientCount() == 0)
        return false;
    return CDicomDir::CreateDICOMDIRFile(&tree, true, pLeftOut);
}
} // namespace

bool NSUtilities::createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders)
{
    return WriteFolderDICOMDIR(folder, inUpperLevel, useSubfolders, nullptr);
}

bool NSUtilities::createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders,
                                       std::vector<CStringA>& leftOut)
{
    return WriteFolderDICOMDIR(folder, inUpperLevel, useSubfolders, &leftOut);
}

std::optional<std::string> NSUtilities::getWorkingDirectory()
{
    return UserDefaults::GetString(kLastRootDirectory);
}

// Writes the same folder under both keys, though getWorkingDirectory reads only the first.
void NSUtilities::setWorkingDirectory(const std::string& folder)
{
    UserDefaults::SetString(kLastRootDirectory, folder);
    UserDefaults::SetString(kLastCurrentDirectory, folder);
}

double NSUtilities::getAvailableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0.0;
    // Converted to double before multiplying, so the byte count can't overflow a long: 2097152
    // pages of 4096 bytes give 8192. A failed sysconf query gives 0 instead.
    return static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0;
}

std::vector<std::string> NSUtilities::getListOfEjectableMedia()
{
    std::vector<std::string> mountPoints;
    for (const EjectableMedia::Volume& volume : EjectableMedia::List())
        mountPoints.push_back(volume.mountPoint);
    return mountPoints;
}

bool NSUtilities::ejectMedia(const std::string& mountPoint)
{
    return EjectableMedia::Eject(mountPoint);
}

std::string NSUtilities::getMachineUID()
{
    const std::string id = MachineId::Read();
    // The line feed is added only to a real identifier, so callers can still recognise a missing
    // one by the empty string.
    return id.empty() ? id : id + "\n";
}

bool NSUtilities::createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders,
                                       bool showDialog)
{
    if (!showDialog)
        return createDICOMDIRAtPath(folder, inUpperLevel, useSubfolders);
    // The wait window with its own text, in front while the folder is read.
    NSWaitMessage wait;
    wait.beginModalSession();
    wait.runModalSession();
    // The result is held until the session has ended, so the wait window closes whether or not a
    // DICOMDIR was written.
    const bool written = createDICOMDIRAtPath(folder, inUpperLevel, useSubfolders);
    wait.endModalSession();
    return written;
}

bool NSUtilities::loadExternalDictionary(const std::string& path)
{
    // Loads into the process-wide dictionary object, so the change reaches everything that uses
    // it, not just the caller.
    if (g_clDicomDictionary.InitializeDictionary(path.c_str()))
        return true;
    PlatformAlert::Run(AlertStyle::Warning, "The dictionary could not be loaded",
                       "The file " + std::filesystem::path(path).filename().string() +
                           " is not a DICOM dictionary. The built-in dictionary is used.");
    return false;
}
