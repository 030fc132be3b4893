#include "NetworkSendCommands.h"

#include "CommandProgress.h"
#include "browsers/NSSelectCStoreSCP.h"
#include "browsers/NSTransferSeries.h"
#include "browsers/NSViewNetwork.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformAlert.h"
#include "PlatformInteraction.h"
#include "PlatformPanels.h"
#include "PlatformRunLoop.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/MCNetJob.h"
#include "network/MCSendProgress.h"
#include "network/NetJobQueue.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitCancel.h"
#include "ui/dialogs/NSSelectSeries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

namespace
{
const char kImplicitLittleEndian[] = "1.2.840.10008.1.2";
const char kSendExplicitLittleEndian[] = "1.2.840.10008.1.2.1";

// The files of a send list own their file objects until a job takes the list over; a list
// that is never queued deletes them.
class SendList
{
public:
    SendList() = default;
    SendList(const SendList&) = delete;
    SendList& operator=(const SendList&) = delete;
    ~SendList() { clear(); }

    void clear()
    {
        for (MCNetFile& file : m_vFiles)
            delete file.pDicomFile;
        m_vFiles.clear();
    }
    // The job has the file objects now.
    void handedOver() { m_vFiles.clear(); }
    std::vector<MCNetFile>& files() { return m_vFiles; }

private:
    std::vector<MCNetFile> m_vFiles;
};

std::string Trimmed(const CStringA& text)
{
    std::string s = static_cast<const char*>(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// An element's text as the send list keeps it; "" when the element is missing.
std::string ElementText(CDicomFile& file, unsigned short nGroup, unsigned short nElement)
{
    const CDicomTag* tag = file.GetTag(nGroup, nElement);
    return tag != nullptr ? Trimmed(tag->DataToCString("ISO_IR 100")) : std::string();
}

std::string Formatted(const char* format, unsigned long long a, unsigned long long b)
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long>(a), static_cast<long>(b));
    return text;
}

// One pass of the event pump, so that a panel or wait window is drawn and its Cancel reached.
void Pass()
{
    PlatformRunLoop::PumpEvents();
}

// The open panel of a folder send; "" when the person cancels.
std::string ChooseFolder(const std::string& start)
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.title = "Select Folder";
    request.prompt = "Select";
    request.directory = start;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const PanelResult result = PlatformPanels::Run(request);
    return result.ok ? result.Path() : std::string();
}

std::string LastComponent(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolderEntry(const std::string& folder, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_UNKNOWN)
        return false;
    // A link to a folder is not followed, so a tree that links back into itself ends.
    struct stat info = {};
    return ::lstat((folder + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// --- the open series ------------------------------------------------------------------------

// The series of the document, kept alive while a command prepares them: the event passes
// between the files let the person act on the viewer.
std::vector<std::shared_ptr<DICOMSeries>> DocumentSeries(AppDelegate& delegate)
{
    std::vector<std::shared_ptr<DICOMSeries>> series;
    DICOMDocument* pDoc = delegate.getDocument();
    for (unsigned long i = 0; pDoc != nullptr && i < pDoc->getSeriesCount(); ++i)
        series.push_back(pDoc->getSeries(i));
    return series;
}

CDicomSeries* FrameworkSeries(const std::shared_ptr<DICOMSeries>& series)
{
    return series ? series->getDICOMSeries() : nullptr;
}

// A series can be sent when its first file is there and names its SOP class.
bool HasSendableFirstFile(CDicomSeries* pSeries)
{
    CDicomFile* pFirst = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    return pFirst != nullptr && !ElementText(*pFirst, 0x0008, 0x0016).empty();
}

// What a send that was cancelled while its files were read says.
const char* const kReadCancelled = "The send was cancelled while its files were read: nothing was sent.";

// Appends a temporary copy of each of the series' files, holding the current frame images
// (palette colour as RGB), with the file bar and line counting through the files. False once
// the panel's Cancel was pressed (the file under way is not begun).
bool PrepareSeriesFiles(CDicomSeries& series, NSTransferSeries& panel, SendList& list)
{
    const unsigned long n = series.GetDicomFileCount();
    panel.setFileMaxValue(n);
    panel.setFilePosition(0);
    for (unsigned long i = 0; i < n; ++i)
    {
        panel.setFilePosition(i + 1);
        panel.setFileText(Formatted("Writing temporary file %ld from %ld...", i + 1, n));
        Pass();
        if (panel.isCanceled())
            return false;
        CDicomFile* pFile = series.GetDicomFile(i);
        if (pFile == nullptr)
            continue;
        const std::string strClass = ElementText(*pFile, 0x0008, 0x0016);
        const std::string strInstance = ElementText(*pFile, 0x0008, 0x0018);
        if (strClass.empty() || strInstance.empty())
            continue;
        std::unique_ptr<CDicomFile> copy(series.CreateTempFile(i, true));
        if (copy == nullptr)
            continue;
        copy->SetCreateSingleImage(false);
        // The copy holds its pixel data (as stored when unchanged): a peer taking the file's
        // syntax gets those bytes; the job decodes them only for another encoding.
        MCNetFile entry;
        entry.strSOPClassUID = strClass.c_str();
        entry.strSOPInstanceUID = strInstance.c_str();
        entry.strTransferSyntaxUID = copy->GetTransferSyntax();
        entry.pDicomFile = copy.release();
        list.files().push_back(entry);
    }
    panel.setFileMaxValue(1);
    panel.setFilePosition(0);
    panel.setFileText("");
    Pass();
    return !panel.isCanceled();
}

// Ends a send whose reading was cancelled: the copies made go, and the person is told.
void ReadCancelled(NSTransferSeries& panel, SendList& list)
{
    list.clear();
    panel.closePanel();
    NSUtilities::showWarningMessage(kReadCancelled);
}

// Queues one job of the list, followed through progress; a list the engine refuses (an empty
// one) is freed here. The number of files queued.
uint64_t Queue(_SERVERLIST node, SendList& list, const std::shared_ptr<MCSendProgress>& progress)
{
    const uint64_t nFiles = list.files().size();
    if (DNL_AddFilesToNetJob(node, list.files(), progress))
    {
        list.handedOver();
        return nFiles;
    }
    list.clear();
    return 0;
}

class SendFollower;

// The sends still followed (their end message included), by number.
std::map<uint64_t, SendFollower*>& Followed()
{
    static std::map<uint64_t, SendFollower*> followed;
    return followed;
}

std::string FilesWere(uint64_t nFiles)
{
    return std::to_string(nFiles) + (nFiles == 1 ? " file was" : " files were");
}

// Follows one send's queued jobs beside the viewer until each has ended (the record is then the
// follower's alone): a progress window of its own, read from a timer, whose Cancel stops every
// job of the send before its next file. The timer also starts queued jobs, as the network poll
// does not tick inside a modal window such as the series window. Then it closes its window and
// says how the send ended: a notice when the node stored every file, otherwise how many it
// stored and why not. It goes with the delegate when the program ends first, cancelling the
// send; the jobs keep the record for as long as they run.
class SendFollower : public QObject
{
public:
    SendFollower(std::shared_ptr<MCSendProgress> progress, uint64_t nFiles, std::string node, std::string stopped,
                 QObject* parent)
        : QObject(parent), m_progress(std::move(progress)), m_nFiles(nFiles), m_node(std::move(node)),
          m_stopped(std::move(stopped)), m_nNumber(++s_nLast),
          m_window(std::make_unique<CommandProgress>("Sending file", nFiles, CommandProgress::Shown::Beside))
    {
        Followed().emplace(m_nNumber, this);
        showProgress();
        m_timer.setInterval(std::chrono::milliseconds(100));
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    ~SendFollower() override
    {
        if (m_window)
            m_progress->Cancel();
        Followed().erase(m_nNumber);
    }
    SendFollower(const SendFollower&) = delete;
    SendFollower& operator=(const SendFollower&) = delete;

    // The program ends: the send stops before its next file and says nothing; true while a job
    // still holds the record (a file in flight, an association still to release, a job queued).
    bool endForQuit()
    {
        m_timer.stop();
        m_progress->Cancel();
        return m_progress.use_count() > 1;
    }

private:
    void showProgress()
    {
        if (!m_window->showDone(std::min(m_progress->Answered(), m_nFiles)))
            m_progress->Cancel();
    }
    void tick()
    {
        showProgress();
        DNL_NextNetJob();
        if (m_progress.use_count() == 1)
            finish();
    }
    // The follower is done once its message is said; the message reads only what it was given.
    void finish()
    {
        m_timer.stop();
        // The jobs' last counts were made before they let go of the record.
        std::atomic_thread_fence(std::memory_order_acquire);
        m_window->setWrittenCount(m_progress->Stored());
        std::string said;
        if (m_progress->HasFailed() || (!m_progress->CancelRequested() && m_progress->Stored() < m_nFiles))
        {
            const std::string reason = static_cast<const char*>(m_progress->Failure());
            said = "The send to " + m_node + " failed: " + std::to_string(m_progress->Stored()) + " of " +
                   FilesWere(m_nFiles) + " sent. " +
                   (reason.empty() ? std::string("The node did not store every file") : reason) + ".";
        }
        else if (m_progress->CancelRequested())
            said = m_window->cancelledText("send", "file", "sent");
        else if (!m_stopped.empty())
            said = FilesWere(m_nFiles) + " sent to " + m_node + ". " + m_stopped;
        const std::string notice = FilesWere(m_nFiles) + " sent to " + m_node;
        const uint64_t nNumber = m_nNumber;
        m_window.reset();
        deleteLater();
        if (!said.empty())
            NSUtilities::showWarningMessage(said);
        else
            NSPopUpHUD::showWithDelay(2, notice, 1.0);
        Followed().erase(nNumber);
    }

    static inline uint64_t s_nLast = 0;
    std::shared_ptr<MCSendProgress> m_progress;
    uint64_t m_nFiles;
    std::string m_node;
    std::string m_stopped;
    uint64_t m_nNumber;
    std::unique_ptr<CommandProgress> m_window;
    QTimer m_timer;
};

// Hands the command's queued jobs to a follower and returns; with nothing queued, says why when
// the send stopped.
void FollowSend(std::shared_ptr<MCSendProgress>& progress, uint64_t nFiles, const std::string& node,
                const std::string& stopped = std::string())
{
    if (nFiles == 0)
    {
        if (!stopped.empty())
            NSUtilities::showWarningMessage("Nothing was sent to " + node + ". " + stopped);
        return;
    }
    QObject* owner = AppDelegate::shared();
    new SendFollower(std::move(progress), nFiles, node, stopped,
                     owner != nullptr ? owner : QCoreApplication::instance());
}

void SendActiveSeries(AppDelegate& delegate)
{
    DICOMDocument* pDoc = delegate.getDocument();
    const std::shared_ptr<DICOMSeries> active = pDoc != nullptr ? pDoc->getSeries() : nullptr;
    CDicomSeries* pSeries = FrameworkSeries(active);
    if (!HasSendableFirstFile(pSeries))
        return;
    const std::optional<_SERVERLIST> node = ChooseCStoreSCP();
    if (!node)
        return;
    NSTransferSeries panel;
    panel.showPanel();
    panel.setSeriesMaxValue(1);
    panel.setSeriesPosition(1);
    panel.setSeriesText("Sending series 1 from 1...");
    Pass();
    SendList list;
    if (!PrepareSeriesFiles(*pSeries, panel, list))
    {
        ReadCancelled(panel, list);
        return;
    }
    auto progress = std::make_shared<MCSendProgress>();
    const uint64_t nFiles = Queue(*node, list, progress);
    panel.closePanel();
    FollowSend(progress, nFiles, node->szAETitle);
}

// The study, patient, all and selected sends: the chosen series, each shown with its number
// out of the open series, go into one job.
void SendSeriesList(AppDelegate& delegate, const std::vector<std::shared_ptr<DICOMSeries>>& chosen,
                    const std::vector<unsigned long>& numbers)
{
    const std::optional<_SERVERLIST> node = ChooseCStoreSCP();
    if (!node)
        return;
    const unsigned long nOpen = delegate.getDocument() != nullptr ? delegate.getDocument()->getSeriesCount() : 0;
    NSTransferSeries panel;
    panel.showPanel();
    panel.setSeriesMaxValue(nOpen);
    Pass();
    SendList list;
    for (size_t k = 0; k < chosen.size(); ++k)
    {
        CDicomSeries* pSeries = FrameworkSeries(chosen[k]);
        // One unsendable series stops the whole command.
        if (!HasSendableFirstFile(pSeries))
        {
            list.clear();
            panel.closePanel();
            return;
        }
        panel.setSeriesPosition(numbers[k]);
        panel.setSeriesText(Formatted("Sending series%ld from %ld...", numbers[k], nOpen));
        Pass();
        if (panel.isCanceled() || !PrepareSeriesFiles(*pSeries, panel, list))
        {
            ReadCancelled(panel, list);
            return;
        }
    }
    auto progress = std::make_shared<MCSendProgress>();
    const uint64_t nFiles = Queue(*node, list, progress);
    panel.closePanel();
    FollowSend(progress, nFiles, node->szAETitle);
}

// The open series the filter keeps, with their positions in the document counted from 1.
void SendFiltered(AppDelegate& delegate, const std::function<bool(CDicomSeries&)>& keep)
{
    const std::vector<std::shared_ptr<DICOMSeries>> all = DocumentSeries(delegate);
    if (all.empty())
        return;
    std::vector<std::shared_ptr<DICOMSeries>> chosen;
    std::vector<unsigned long> numbers;
    for (size_t i = 0; i < all.size(); ++i)
    {
        CDicomSeries* pSeries = FrameworkSeries(all[i]);
        if (pSeries == nullptr || keep(*pSeries))
        {
            chosen.push_back(all[i]);
            numbers.push_back(static_cast<unsigned long>(i + 1));
        }
    }
    SendSeriesList(delegate, chosen, numbers);
}

void SendRelated(AppDelegate& delegate, bool bStudy)
{
    CDicomSeries* pActive = delegate.activeDicomSeries();
    if (pActive == nullptr)
        return;
    SendFiltered(delegate, [&](CDicomSeries& each)
                 { return bStudy ? pActive->IsTheSameStudy(each) : pActive->IsTheSamePatient(each); });
}

void SendSelected(AppDelegate& delegate)
{
    std::vector<std::shared_ptr<DICOMSeries>> owners;
    std::vector<CDicomSeries*> series;
    for (const std::shared_ptr<DICOMSeries>& each : DocumentSeries(delegate))
        if (CDicomSeries* pSeries = FrameworkSeries(each))
        {
            owners.push_back(each);
            series.push_back(pSeries);
        }
    if (series.empty())
        return;
    NSSelectSeries chooser;
    chooser.setSeries(&series);
    if (chooser.runModal() == 0)
        return;
    chooser.window()->hide();
    std::vector<std::shared_ptr<DICOMSeries>> chosen;
    std::vector<unsigned long> numbers;
    for (int64_t index : chooser.vSelected)
        if (index >= 0 && static_cast<size_t>(index) < owners.size())
        {
            chosen.push_back(owners[static_cast<size_t>(index)]);
            numbers.push_back(static_cast<unsigned long>(chosen.size()));
        }
    SendSeriesList(delegate, chosen, numbers);
}

// --- stored series ----------------------------------------------------------------------------

// The context of a stored file's SOP class: its own syntax when compressed, JPEG Baseline and
// JPEG Lossless for multi-frame ultrasound, then the two little endian syntaxes.
void AddStoredFileContext(MCNetJob& job, const MCNetFile& file)
{
    for (const MCPresentationContext& context : job.m_vPresentationContexts)
        if (context.strAbstractSyntax == file.strSOPClassUID)
            return;
    MCPresentationContext context;
    context.nID = static_cast<unsigned char>(2 * job.m_vPresentationContexts.size() + 1);
    context.strAbstractSyntax = file.strSOPClassUID;
    const CStringA& own = file.strTransferSyntaxUID;
    if (!own.IsEmpty() && own != kSendExplicitLittleEndian && own != kImplicitLittleEndian)
        context.vTransferSyntaxes.push_back(own);
    if (file.strSOPClassUID == "1.2.840.10008.5.1.4.1.1.3.1")
    {
        if (own != "1.2.840.10008.1.2.4.50")
            context.vTransferSyntaxes.push_back("1.2.840.10008.1.2.4.50");
        if (own != "1.2.840.10008.1.2.4.70")
            context.vTransferSyntaxes.push_back("1.2.840.10008.1.2.4.70");
    }
    context.vTransferSyntaxes.push_back(kSendExplicitLittleEndian);
    context.vTransferSyntaxes.push_back(kImplicitLittleEndian);
    job.m_vPresentationContexts.push_back(context);
}

// A C-STORE job to the node; every other member stays as constructed.
std::unique_ptr<MCNetJob> StoreJob(const CStringA& strAETitle, const CStringA& strHost, unsigned int nPort)
{
    auto job = std::make_unique<MCNetJob>();
    job->m_strAETitle = strAETitle;
    job->m_strHost = strHost;
    job->m_nPort = nPort;
    job->m_nJobType = MCNetJob::JOB_CSTORE;
    return job;
}

void ResetPanel(NSTransferSeries& panel)
{
    panel.setSeriesMaxValue(1);
    panel.setSeriesPosition(0);
    panel.setSeriesText("");
    panel.setFileMaxValue(1);
    panel.setFilePosition(0);
    panel.setFileText("");
    Pass();
}
} // namespace

std::optional<_SERVERLIST> ChooseCStoreSCP()
{
    NSSelectCStoreSCP picker;
    if (picker.runModal() == 0)
        return std::nullopt;
    picker.window()->hide();
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    const long long nIndex = picker.getSelectedSCP();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= vcNodes.size())
        return std::nullopt;
    return vcNodes[static_cast<size_t>(nIndex)];
}

void SendFolderToNode(const _SERVERLIST& node, std::string& lastFolder)
{
    {
        // The echo runs beside the window: a node that never answers is left with Cancel.
        NSWaitCancel wait;
        wait.setMessageString(std::string("Sending C-ECHO to ") + node.szAETitle);
        wait.beginModalSession();
        wait.runModalSession();
        std::string strFailure;
        const bool bAnswered =
            NSViewNetwork::RunCancellableEcho(wait, node.szAETitle, node.szHost, node.nPort, strFailure);
        wait.endModalSession();
        if (wait.isCanceled())
            return;
        if (!bAnswered)
        {
            PlatformAlert::Run(AlertStyle::Warning, "Failed C-ECHO request",
                               std::string("The server ") + node.szAETitle + " is not accessible: " + strFailure);
            return;
        }
    }
    const std::string chosen = ChooseFolder(lastFolder);
    if (chosen.empty())
        return;
    lastFolder = chosen;
    NSWaitCancel wait;
    wait.setMessageString("Scanning directories");
    wait.beginModalSession();
    wait.runModalSession();
    unsigned int nCount = 0;
    auto progress = std::make_shared<MCSendProgress>();
    uint64_t nQueued = 0;
    sendFolderToCStore(node.szAETitle, node.szHost, node.nPort, NSDicomString::addPathSymbol(chosen), wait, nCount,
                       progress, &nQueued);
    wait.endModalSession();
    // A cancelled scan sends no more than the file under way.
    if (wait.isCanceled())
        progress->Cancel();
    FollowSend(progress, nQueued, node.szAETitle);
}

void sendFolderToCStore(const CStringA& strAETitle, const CStringA& strHost, unsigned int nPort,
                        const std::string& strPath, NSWaitCancel& wait, unsigned int& nCount,
                        const std::shared_ptr<MCSendProgress>& progress, uint64_t* pnQueued)
{
    if (wait.isCanceled())
        return;
    std::string strFailure;
    if (!NSViewNetwork::RunCancellableEcho(wait, static_cast<const char*>(strAETitle),
                                           static_cast<const char*>(strHost), nPort, strFailure))
    {
        // A Cancel pressed during the echo is the person's, not the node's.
        if (progress && !wait.isCanceled())
            progress->Failed(CStringA(("The node stopped answering: " + strFailure).c_str()));
        wait.setCancel();
        return;
    }
    // Paths stay whole: the walk never changes the process's working directory, which other
    // threads rely on.
    const std::string folder = NSDicomString::addPathSymbol(strPath);
    ++nCount;
    wait.setMessageString("Scanning Folder (" + std::to_string(nCount) + ") /" + LastComponent(folder));
    Pass();
    std::vector<CStringA> vcFiles;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (!wait.isCanceled())
        {
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr)
                break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (IsFolderEntry(folder, *entry))
                sendFolderToCStore(strAETitle, strHost, nPort, folder + name + "/", wait, nCount, progress, pnQueued);
            else
                vcFiles.push_back(CStringA((folder + name).c_str()));
        }
        ::closedir(dir);
    }
    wait.setMessageString("Sending Folder (" + std::to_string(nCount) + ") /" + LastComponent(folder));
    Pass();
    CDicomDir files;
    files.CreateFromFileNames(vcFiles);
    for (unsigned long p = 0; p < files.GetPatientCount() && !wait.isCanceled(); ++p)
    {
        CDicomDirPatient* pPatient = files.GetPatient(p);
        for (unsigned long s = 0; pPatient != nullptr && s < pPatient->GetStudyCount() && !wait.isCanceled(); ++s)
        {
            CDicomDirStudy* pStudy = pPatient->GetStudy(s);
            for (unsigned long r = 0; pStudy != nullptr && r < pStudy->GetSeriesCount() && !wait.isCanceled(); ++r)
            {
                CDicomDirSeries* pSeries = pStudy->GetSeries(r);
                // At most one job waits in the queue before another is added; the engine's
                // poll starts them while the events are served.
                for (;;)
                {
                    std::vector<MCNetJob> vcWaiting;
                    DNL_GetAllNetJobs(vcWaiting);
                    Pass();
                    DNL_NextNetJob();
                    if (vcWaiting.size() <= 1 || wait.isCanceled())
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::vector<MCNetFile> vcList;
                for (unsigned long i = 0; pSeries != nullptr && i < pSeries->GetFileCount() && !wait.isCanceled(); ++i)
                {
                    MCNetFile entry;
                    entry.strFilePath = pSeries->GetPathFileName(i);
                    vcList.push_back(entry);
                }
                if (vcList.empty())
                    continue;
                std::unique_ptr<MCNetJob> job = StoreJob(strAETitle, strHost, nPort);
                if (pnQueued != nullptr)
                    *pnQueued += vcList.size();
                job->m_vFiles = std::move(vcList);
                job->m_pSendProgress = progress;
                DNL_AddNetJob(job.release());
            }
        }
    }
}

void SendStoredSeriesToCStoreSCP(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames)
{
    if (series.empty())
        return;
    const std::optional<_SERVERLIST> node = ChooseCStoreSCP();
    if (!node)
        return;
    NSTransferSeries panel;
    panel.showPanel();
    const size_t nSeries = series.size();
    panel.setSeriesMaxValue(nSeries);
    Pass();
    auto progress = std::make_shared<MCSendProgress>();
    uint64_t nQueued = 0;
    std::string stopped;
    // The jobs are queued once every series is read, so that a Cancel while reading sends
    // nothing.
    std::vector<std::unique_ptr<MCNetJob>> jobs;
    for (size_t j = 0; j < nSeries && stopped.empty(); ++j)
    {
        panel.setSeriesPosition(j + 1);
        panel.setSeriesText(Formatted("Sending series %ld from %ld...", j + 1, nSeries));
        Pass();
        if (panel.isCanceled())
            break;
        std::vector<CStringA> paths;
        if (fileNames)
            fileNames(paths, series[j].SERIES_PRKEY);
        panel.setFileMaxValue(paths.size());
        panel.setFilePosition(0);
        SendList list;
        for (size_t k = 0; k < paths.size(); ++k)
        {
            panel.setFilePosition(k + 1);
            panel.setFileText(Formatted("Writing temporary file %ld from %ld...", k + 1, paths.size()));
            Pass();
            if (panel.isCanceled())
                break;
            // As stored: the job decodes a file only for another encoding.
            auto file = std::make_unique<CDicomFile>();
            if (!file->ReadFileForSerialization(paths[k], false))
                continue;
            MCNetFile entry;
            entry.strSOPClassUID = file->GetSOPClassUID();
            entry.strSOPInstanceUID = file->GetSOPInstanceUID();
            entry.strTransferSyntaxUID = file->GetTransferSyntax();
            entry.pDicomFile = file.release();
            list.files().push_back(entry);
        }
        ResetPanel(panel);
        if (panel.isCanceled())
            break;
        if (list.files().empty())
        {
            stopped = Formatted("No file of series %ld of %ld could be read: the send stopped there.", j + 1, nSeries);
            break;
        }
        std::unique_ptr<MCNetJob> job = StoreJob(node->szAETitle, node->szHost, node->nPort);
        job->m_pSendProgress = progress;
        for (const MCNetFile& entry : list.files())
        {
            AddStoredFileContext(*job, entry);
            job->m_vFiles.push_back(entry);
        }
        nQueued += list.files().size();
        list.handedOver();
        jobs.push_back(std::move(job));
    }
    panel.closePanel();
    if (panel.isCanceled())
    {
        // The jobs never queued still own their file objects.
        for (const std::unique_ptr<MCNetJob>& job : jobs)
            for (MCNetFile& file : job->m_vFiles)
                delete file.pDicomFile;
        NSUtilities::showWarningMessage(kReadCancelled);
        return;
    }
    for (std::unique_ptr<MCNetJob>& job : jobs)
        DNL_AddNetJob(job.release());
    FollowSend(progress, nQueued, node->szAETitle, stopped);
}

size_t SendsFollowed()
{
    return Followed().size();
}

void EndFollowedSends(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        bool bRunning = false;
        for (const auto& [nNumber, follower] : Followed())
            bRunning = follower->endForQuit() || bRunning;
        if (!bRunning || std::chrono::steady_clock::now() >= end)
            return;
        // A cancelled job not started yet ends as soon as it is started, without connecting.
        DNL_NextNetJob();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool HasNodesOrSaysSo()
{
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    if (!vcNodes.empty())
        return true;
    PlatformAlert::Run(AlertStyle::Warning, "There is no DICOM nodes", "Please configure the network clients/servers",
                       {"OK"});
    return false;
}

void SendStoredSeriesWithNodeCheck(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames)
{
    if (HasNodesOrSaysSo())
        SendStoredSeriesToCStoreSCP(series, fileNames);
}

void RegisterNetworkSendCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    delegate.addAction("onMenuFileSendTheActiveSeriesToCStoreSCP:", [d](QAction*) { SendActiveSeries(*d); });
    delegate.addAction("onMenuFileSendTheActiveStudyToCStoreSCP:", [d](QAction*) { SendRelated(*d, true); });
    delegate.addAction("onMenuFileSendTheActivePatientToCStoreSCP:", [d](QAction*) { SendRelated(*d, false); });
    delegate.addAction("onMenuFileSendAllSeriesToCStoreSCP:",
                       [d](QAction*) { SendFiltered(*d, [](CDicomSeries&) { return true; }); });
    delegate.addAction("onMenuFileSendSelectedSeriesToCStoreSCP:", [d](QAction*) { SendSelected(*d); });
    // The File and the Network menu's folder send: the node from the picker, then the folder.
    const auto sendFolder = [d](QAction*)
    {
        if (!HasNodesOrSaysSo())
            return;
        const std::optional<_SERVERLIST> node = ChooseCStoreSCP();
        if (!node)
            return;
        std::string folder = d->getPathURL();
        SendFolderToNode(*node, folder);
        d->setPathURL(folder);
    };
    delegate.addAction("onMenuFileSendFolderToCStoreSCP:", sendFolder);
    delegate.addAction("onMenuSendFolderToCStoreSCP:", sendFolder);
    delegate.addAction("onMenuExportSearchResults:",
                       [d](QAction*)
                       {
                           if (NSViewNetwork* pView = d->getNetworkView())
                               pView->buttonExportSearch();
                       });
}
