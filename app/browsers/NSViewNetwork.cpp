/*
 * Drives the network tab: it queries one of the engine's DICOM nodes, retrieves the chosen
 * studies, echoes nodes and sends folders. The node list belongs to the engine, so it is read
 * afresh through EngineNodes for each action, and currentAETitle is an index into it, with the
 * index one past the end standing for "All Above". Retrieval only queues jobs; networkTimer then
 * advances the queue, refreshes the activity table and passes finished series to the application
 * delegate. The folders have to be set up before the node list is read, and the form built before
 * settings are restored or the timer starts.
 */
#include "NSViewNetwork.h"

#include "NetworkNodeList.h"
#include "TableNetworkActivity.h"
#include "TableQuerySeries.h"
#include "TableQueryStudy.h"

#include "commands/NetworkSendCommands.h"
#include "shell/AppDelegate.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "UserDefaults.h"
#include "dicom/DicomDefinitions.h"
#include "network/NetGlobals.h"
#include "network/NetJobQueue.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitCancel.h"
#include "ui/dialogs/TableRowSelection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Shared by all instances, so a tick that begins in one view while another view's tick is still
// running only rearms its own timer.
bool NSViewNetwork::g_bInNetworkTimer = false;

namespace
{
const char kSelectedAETitle[] = "Selected AE Title";
const char kRetrieveProtocol[] = "Retrieve Protocol";
const char kOpenTransferred[] = "Open Transferred Series";

// "Open Transferred Series": nothing stored means yes; otherwise the stored number decides.
std::optional<bool> StoredOpenTransferred()
{
    // Text is tried before the integer form. Text goes through atoll, so "1" gives true and "0"
    // false, and text that does not begin with a number reads as 0 and also gives false.
    if (const std::optional<std::string> text = UserDefaults::GetString(kOpenTransferred); text && !text->empty())
        return std::atoll(text->c_str()) != 0;
    if (const std::optional<long long> value = UserDefaults::GetInteger(kOpenTransferred))
        return *value != 0;
    // Kept apart from a stored false, so that callers can apply their own default: awakeFromNib
    // takes it as checked, and networkTimer drops a batch only on an explicit false.
    return std::nullopt;
}

// Returns a fresh copy of the engine's list. The list can change between calls, for instance
// through the settings, so an index such as currentAETitle has to be checked against the copy it
// is about to be used on.
std::vector<_SERVERLIST> EngineNodes()
{
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    return vcNodes;
}

// True when the folder exists at the end, whether it was there before or made now. The error_code
// overloads keep file system errors from throwing, and the final is_directory test turns them into
// false. Only one level is made, so a missing parent makes it fail.
bool MakeFolder(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        fs::create_directory(path, ec);
    return fs::is_directory(path, ec);
}

// The folder stored under the key, or "Merid Data/<name>" of the Documents folder; made when
// missing and stored when it was made or nothing was stored.
bool SetupFolder(const char* key, const char* name, const char* warning, std::string& folder)
{
    const std::optional<std::string> stored = NetworkNodeList::StoredFolder(key);
    folder = stored.value_or("");
    if (folder.empty())
    {
        // The parent has to be made first, because MakeFolder creates a single level. Its result
        // is not tested here: if it fails, making the child below fails too and gives the warning.
        const std::string data = (fs::path(PlatformFolders::DocumentsFolder()) / "Merid Data").string();
        MakeFolder(data);
        folder = (fs::path(data) / name).string();
    }
    std::error_code ec;
    // Taken before MakeFolder runs; afterwards the folder would exist in either case and a newly
    // made one could not be told from an old one.
    const bool bExisted = fs::is_directory(folder, ec);
    if (!MakeFolder(folder))
    {
        NSUtilities::showWarningMessage(warning);
        return false;
    }
    if (!bExisted || !stored)
        NetworkNodeList::StoreFolder(key, folder);
    return true;
}

void SetLabelColour(QLabel* label, bool bEnabled)
{
    if (label == nullptr)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, bEnabled ? QColor(0, 0, 0) : QColor::fromRgbF(0.66f, 0.66f, 0.66f, 1.0f));
    label->setPalette(palette);
}

// Strips trailing blanks so that padded text can be compared with a plain literal: "Disconnected
// " becomes "Disconnected". Leading blanks stay, and text of blanks alone becomes empty.
std::string NodeText(const CStringA& text)
{
    std::string s(static_cast<const char*>(text));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}
} // namespace

NSViewNetwork::NSViewNetwork(QWidget* parent) : QWidget(parent), timerNetwork(std::make_unique<PlatformTimer>())
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setNetworkView(this);
    // The order matters: setupServerList reads the configuration folder's path from the settings,
    // where this call stores it on a first run. The results of the setup calls are not used, so
    // the tab still opens after a folder warning.
    setupConfigurationFolder();
    setupLogFilesFolder();
    setupServerList();
    // Cleared before awakeFromNib, because buttonRefreshAETitles compares these fields with the
    // engine's nodes when the stored index is out of range.
    szAETitle[0] = szHost[0] = '\0';
    nPort = 0;
    pathURL.clear();
    buildForm();
    awakeFromNib();
    // Comes last, since a tick writes to the activity table that buildForm creates.
    setTimer();
}

NSViewNetwork::~NSViewNetwork()
{
    // Stopped first, so that no further tick can register this view with the delegate again while
    // it is being destroyed.
    killTimer();
    // Unregisters only when the delegate still points here; a newer view may have registered
    // itself in the meantime and must stay registered.
    if (AppDelegate* pDelegate = AppDelegate::shared(); pDelegate != nullptr && pDelegate->getNetworkView() == this)
        pDelegate->setNetworkView(nullptr);
}

void NSViewNetwork::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    auto* nodes = new QHBoxLayout;
    staticAETitle = new QLabel("DICOM Node:", this);
    comboAETitle = new QComboBox(this);
    comboAETitle->setObjectName("comboAETitle");
    staticRetrieveProtocol = new QLabel("Retrieve:", this);
    comboRetrieveProtocol = new QComboBox(this);
    comboRetrieveProtocol->setObjectName("comboRetrieveProtocol");
    // The position is what gets stored and what buttonGetStudy tests: 0 is C-MOVE and anything
    // else is C-GET. Reordering these entries would change the meaning of settings already saved.
    comboRetrieveProtocol->addItems({"C-MOVE", "C-GET"});
    buttonEchoNode = new QPushButton("Echo", this);
    buttonEchoNode->setObjectName("buttonEcho");
    buttonSendFolder = new QPushButton("Send Folder...", this);
    buttonSendFolder->setObjectName("buttonSendFolder");
    buttonSetup = new QPushButton("Settings...", this);
    buttonSetup->setObjectName("buttonSettings");
    for (QWidget* w :
         std::initializer_list<QWidget*>{staticAETitle, comboAETitle, staticRetrieveProtocol, comboRetrieveProtocol,
                                         buttonEchoNode, buttonSendFolder, buttonSetup})
        nodes->addWidget(w);
    nodes->addStretch(1);
    layout->addLayout(nodes);

    buildQueryForm(*layout);

    auto* searches = new QHBoxLayout;
    buttonToday = new QPushButton("Today", this);
    buttonYesterday = new QPushButton("Yesterday", this);
    buttonLast7Days = new QPushButton("Last 7 Days", this);
    buttonSearchAllNode = new QPushButton("Search All", this);
    buttonSearchAllNode->setObjectName("buttonSearchAll");
    buttonSearchDatesNode = new QPushButton("Search Dates", this);
    buttonSearchDatesNode->setObjectName("buttonSearchDates");
    buttonClear = new QPushButton("Clear", this);
    buttonClear->setObjectName("buttonClearFields");
    buttonGetStudyNode = new QPushButton("Retrieve", this);
    buttonGetStudyNode->setObjectName("buttonGetStudy");
    buttonExport = new QPushButton("Export...", this);
    checkOpenTransferred = new QCheckBox("Open transferred series", this);
    checkOpenTransferred->setObjectName("checkOpenTransferred");
    for (QWidget* w : std::initializer_list<QWidget*>{buttonToday, buttonYesterday, buttonLast7Days,
                                                      buttonSearchAllNode, buttonSearchDatesNode, buttonClear,
                                                      buttonGetStudyNode, buttonExport, checkOpenTransferred})
        searches->addWidget(w);
    searches->addStretch(1);
    layout->addLayout(searches);

    // The studies found and, below them, the series of the chosen study: each table as wide as
    // the tab, so that their headings show whole.
    auto* results = new QVBoxLayout;
    tableQueryStudy = new TableQueryStudy(this);
    tableViewQueryStudy = NewRowsTable(*this, *tableQueryStudy);
    tableViewQueryStudy->setObjectName("tableQueryStudy");
    tableQueryStudy->setTableView(tableViewQueryStudy);
    tableQuerySeries = new TableQuerySeries(this);
    tableViewQuerySeries = NewRowsTable(*this, *tableQuerySeries);
    tableViewQuerySeries->setObjectName("tableQuerySeries");
    tableQuerySeries->setTableView(tableViewQuerySeries);
    results->addWidget(tableViewQueryStudy, 3);
    results->addWidget(tableViewQuerySeries, 2);
    layout->addLayout(results, 2);

    tableViewActivity = new QTableView(this);
    tableViewActivity->setObjectName("tableNetworkActivity");
    tableViewActivity->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableNetworkActivity = new TableNetworkActivity(this);
    tableNetworkActivity->setTableView(tableViewActivity);
    layout->addWidget(tableViewActivity, 1);
    // Each column starts as wide as its heading, so that the window can be made to show them all.
    for (QTableView* table : {tableViewQueryStudy, tableViewQuerySeries, tableViewActivity})
        table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);

    // The activated and clicked signals fire only on user action, not on setCurrentIndex or
    // setChecked. That lets buttonRefreshAETitles and awakeFromNib set the widgets without running
    // the handlers, which would store settings or clear the results.
    connect(comboAETitle, QOverload<int>::of(&QComboBox::activated), this, [this](int) { comboAETitleChosen(); });
    connect(comboRetrieveProtocol, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { comboRetrieveProtocolChosen(); });
    connect(buttonEchoNode, &QPushButton::clicked, this, [this]() { buttonEcho(); });
    connect(buttonGetStudyNode, &QPushButton::clicked, this, [this]() { buttonGetStudy(); });
    connect(buttonSendFolder, &QPushButton::clicked, this, [this]() { buttonSendFolderToCStoreSCP(); });
    connect(buttonSetup, &QPushButton::clicked, this, [this]() { buttonSettings(); });
    connect(checkOpenTransferred, &QCheckBox::clicked, this, [this]() { checkOpenTransferredChanged(); });
    connect(buttonToday, &QPushButton::clicked, this, [this]() { buttonSearchToday(); });
    connect(buttonYesterday, &QPushButton::clicked, this, [this]() { buttonSearchYesterday(); });
    connect(buttonLast7Days, &QPushButton::clicked, this, [this]() { buttonSearchLast7Days(); });
    connect(buttonSearchAllNode, &QPushButton::clicked, this, [this]() { buttonSearchAll(); });
    connect(buttonSearchDatesNode, &QPushButton::clicked, this, [this]() { buttonSearchDates(); });
    connect(buttonClear, &QPushButton::clicked, this, [this]() { buttonClearFields(); });
    connect(buttonExport, &QPushButton::clicked, this, [this]() { buttonExportSearch(); });
    // A click on a study row asks for its series; any change of the selection updates the
    // buttons that act on it.
    connect(tableViewQueryStudy, &QTableView::clicked, this, [this]() { tableStudySelectionChanged(); });
    // A view gets its selection model together with its data model, so this connection must come
    // after the model is set. Giving the view another model later would replace the selection
    // model, and enableButtons would no longer be called from here.
    connect(tableViewQueryStudy->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]() { enableButtons(); });
    connect(tableViewQuerySeries, &QTableView::clicked, this, [this]() { tableSeriesSelectionChanged(); });
}

QSize NSViewNetwork::fittingSize() const
{
    // Needs the layout made by buildForm. The width is the larger of the form's minimum and the
    // widest table headings plus the side margins: with headings of 900, margins of 9 and 9 and a
    // form minimum of 800 it is 918.
    const QLayout& form = *layout();
    const QMargins margins = form.contentsMargins();
    int width = form.minimumSize().width();
    for (const QTableView* table : {tableViewQueryStudy, tableViewQuerySeries, tableViewActivity})
        width = std::max(width, HeadingsWidth(*table) + margins.left() + margins.right());
    // Room for a few rows in each table below the form.
    return {width, std::max(form.minimumSize().height(), 760)};
}

bool NSViewNetwork::setupConfigurationFolder()
{
    std::string folder;
    return SetupFolder(NetworkNodeList::kConfigurationKey, "Configuration",
                       "The configuration folder could not be created!", folder);
}

bool NSViewNetwork::setupLogFilesFolder()
{
    std::string folder;
    if (!SetupFolder(NetworkNodeList::kLogFilesKey, "Log Files", "The log files folder could not be created!", folder))
        return false;
    // Reached only when the folder exists; after a failure the engine keeps whatever log folder it
    // had.
    DNL_SetLogFolder(folder.c_str());
    return true;
}

void NSViewNetwork::setupServerList()
{
    const std::optional<std::string> folder = NetworkNodeList::StoredFolder(NetworkNodeList::kConfigurationKey);
    if (!folder)
        return;
    // If the file yields no list, the engine's present list is left alone rather than emptied.
    if (std::optional<std::vector<_SERVERLIST>> vcNodes = NetworkNodeList::ReadFile(*folder))
        DNL_SetServerList(*vcNodes);
}

void NSViewNetwork::awakeFromNib()
{
    for (QDateEdit* date : {dateBirthDate, dateStudyDateFrom, dateStudyDateTo})
        date->setDate(QDate::currentDate());
    isWorking = false;
    // Only a starting value: buttonRefreshAETitles replaces it with the stored choice when there
    // are nodes, and it stays 0 when there are none.
    currentAETitle = 0;
    buttonRefreshAETitles();
    comboRetrieveProtocol->setCurrentIndex(static_cast<int>(UserDefaults::GetInteger(kRetrieveProtocol).value_or(0)));
    checkOpenTransferred->setChecked(StoredOpenTransferred().value_or(true));
    enableButtons();
    enableSCPButtons();
}

void NSViewNetwork::setTimer()
{
    timerNetwork->Start(0.25, true, [this]() { networkTimer(); });
}

void NSViewNetwork::killTimer()
{
    if (timerNetwork)
        timerNetwork->Stop();
}

// One turn of the network work. The timer is stopped on entry and started again on both ways out,
// so the next interval counts from the end of this turn and a slow turn does not pile up ticks.
void NSViewNetwork::networkTimer()
{
    AppDelegate* pDelegate = AppDelegate::shared();
    // Repeated on each tick, so a delegate that was not yet available in the constructor still
    // learns of this view.
    if (pDelegate != nullptr)
        pDelegate->setNetworkView(this);
    killTimer();
    if (g_bInNetworkTimer)
    {
        setTimer();
        return;
    }
    // From here on the function must reach the line that clears the flag. An early return in
    // between would leave every later tick doing nothing but rearming its timer.
    g_bInNetworkTimer = true;
    // A record seen disconnected at the previous tick has been on screen once; retire it now.
    for (const MCServiceData& record : vcServiceData)
        if (NodeText(record.GetConnectionStatus()) == "Disconnected")
            DNL_RemoveServiceData(record);
    // Cleared only after the loop above, which needs the previous tick's records. The retired ones
    // are already removed from the engine by then, so the reading below does not bring them back.
    vcServiceData.clear();
    unsigned long nCount = 0;
    DNL_GetServiceDataSize(nCount);
    for (unsigned long i = 0; i < nCount; ++i)
    {
        MCServiceData record;
        // A record that can no longer be read is skipped, so the table may hold fewer rows than
        // nCount.
        if (DNL_GetServiceData(i, record))
            vcServiceData.push_back(record);
    }
    tableNetworkActivity->insertData(vcServiceData);
    tableViewActivity->viewport()->update();
    // buttonGetStudy only adds jobs; the queue gets its turn here, once in each tick that is not
    // skipped.
    DNL_NextNetJob();
    MCTransferredBatch vcTransferred;
    if (DNL_GetNextTransferredSeries(vcTransferred) && !vcTransferred.empty())
    {
        // An empty optional does not equal one holding false, so with nothing stored the batch is
        // opened. The setting is read each time, so a change of the check box applies from the
        // next batch on.
        const bool bDrop = StoredOpenTransferred() == std::optional<bool>(false);
        if (!bDrop && pDelegate != nullptr)
            pDelegate->openTransferredSeries(vcTransferred);
    }
    g_bInNetworkTimer = false;
    setTimer();
}

// Rebuilds the combo box from the engine's list and restores the selection. With three nodes,
// indexes 0 to 2 are nodes and 3 is "All Above". Called at start and again after the settings.
void NSViewNetwork::buttonRefreshAETitles()
{
    const std::vector<_SERVERLIST> vcNodes = EngineNodes();
    comboAETitle->clear();
    if (vcNodes.empty())
    {
        enableSCPButtons();
        UserDefaults::SetInteger(kSelectedAETitle, 0);
        return;
    }
    for (const _SERVERLIST& node : vcNodes)
        comboAETitle->addItem(QString::asprintf("%s@%s", node.szAETitle, node.szHost));
    comboAETitle->addItem("All Above");
    const long long nStored = UserDefaults::GetInteger(kSelectedAETitle).value_or(0);
    // A negative stored value is taken as 0, since the cast to unsigned would otherwise turn it
    // into a huge index.
    currentAETitle = static_cast<unsigned long long>(nStored < 0 ? 0 : nStored);
    // The stored index lies beyond "All Above", so the list has become shorter. The node last
    // chosen is looked for by AE title, host and port, and its new index is stored. If it is gone,
    // currentAETitle stays out of range and the combo box ends up with no selection.
    if (currentAETitle > vcNodes.size())
    {
        for (size_t i = 0; i < vcNodes.size(); ++i)
            if (std::strcmp(vcNodes[i].szAETitle, szAETitle) == 0 && std::strcmp(vcNodes[i].szHost, szHost) == 0 &&
                static_cast<long long>(vcNodes[i].nPort) == nPort)
            {
                currentAETitle = i;
                UserDefaults::SetInteger(kSelectedAETitle, static_cast<long long>(i));
                break;
            }
    }
    // Remembers the node by its values as well, so that a later refresh can find it again when the
    // index no longer fits.
    if (currentAETitle < vcNodes.size())
    {
        const _SERVERLIST& node = vcNodes[currentAETitle];
        NetCopyField(szAETitle, node.szAETitle);
        NetCopyField(szHost, node.szHost);
        nPort = node.nPort;
    }
    enableSCPButtons();
    comboAETitle->setCurrentIndex(currentAETitle <= vcNodes.size() ? static_cast<int>(currentAETitle) : -1);
}

void NSViewNetwork::comboAETitleChosen()
{
    const int nIndex = comboAETitle->currentIndex();
    if (nIndex < 0)
        return;
    // For "All Above" this is the only effect: the index equals the number of nodes, so the block
    // below is skipped, the results stay and the stored choice is unchanged.
    currentAETitle = static_cast<unsigned long long>(nIndex);
    const std::vector<_SERVERLIST> vcNodes = EngineNodes();
    if (currentAETitle < vcNodes.size())
    {
        const _SERVERLIST& node = vcNodes[currentAETitle];
        NetCopyField(szAETitle, node.szAETitle);
        NetCopyField(szHost, node.szHost);
        nPort = node.nPort;
        // The rows came from the node chosen before, while buttonGetStudy sends its jobs to the
        // current one; keeping them would ask the new node for another node's studies.
        setResults({});
        enableButtons();
        UserDefaults::SetInteger(kSelectedAETitle, nIndex);
    }
}

void NSViewNetwork::buttonSettings()
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->performAction("onMenuNetworkSetup:");
    // Runs as soon as the action returns, and also without a delegate, so that nodes changed by
    // then show up in the combo box.
    buttonRefreshAETitles();
}

bool NSViewNetwork::existResults() const
{
    return !tableQueryStudy->selectedRows().empty();
}

// Retrieve, Export and the delegate's matching state all follow from one test, the presence of
// selected study rows, so they cannot disagree. Call it after anything that changes the rows
// without a selection signal.
void NSViewNetwork::enableButtons()
{
    const bool bResults = existResults();
    buttonGetStudyNode->setEnabled(bResults);
    buttonExport->setEnabled(bResults);
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setNetworkHasSelectedResults(bResults);
}

void NSViewNetwork::enableSCPButtons()
{
    // The Settings button is not in this list, because with no nodes it is the way to enter one.
    const bool bNodes = !EngineNodes().empty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{buttonToday, buttonYesterday, buttonLast7Days, buttonSearchAllNode,
                                         comboAETitle, comboRetrieveProtocol, buttonEchoNode, buttonSendFolder})
        w->setEnabled(bNodes);
    SetLabelColour(staticAETitle, bNodes);
    SetLabelColour(staticRetrieveProtocol, bNodes);
}

void NSViewNetwork::setResults(const std::vector<MCNetFieldArray>& vcResults)
{
    // The table is given the address of the member, not of the argument, which may be a temporary
    // as in setResults({}). The copy therefore has to be made before the pointer is passed on.
    vcFindResStudy = vcResults;
    tableQueryStudy->setResults(&vcFindResStudy);
}

// Reduces a found study to what a retrieve request needs: the query level, the Study Instance UID,
// and the patient's name and ID, plus the node it came from. A tag the result lacks is left out,
// and the fields are copied so the result itself is not touched.
MCNetFieldArray NSViewNetwork::RetrieveIdentifier(const MCNetFieldArray& result)
{
    MCNetFieldArray identifier;
    identifier.m_strAETitle = result.m_strAETitle;
    identifier.m_strHost = result.m_strHost;
    identifier.m_nPort = result.m_nPort;
    static const unsigned short kKeys[][2] = {{0x0008, 0x0052}, {0x0020, 0x000D}, {0x0010, 0x0010}, {0x0010, 0x0020}};
    for (const auto& tag : kKeys)
        if (MCNetField* field = result.GetField(tag[0], tag[1]))
        {
            MCNetField copy(*field);
            identifier.Add(copy);
        }
    return identifier;
}

// Builds a job on the heap for the caller to pass on; buttonGetStudy hands it to DNL_AddNetJob and
// keeps no pointer. C-MOVE needs one context, as the images arrive separately, while C-GET
// receives them on the same association and so has to offer a context for each storage class.
MCNetJob* NSViewNetwork::RetrieveJob(const _SERVERLIST& node, const MCNetFieldArray& identifier, bool bCGet)
{
    auto* job = new MCNetJob;
    job->m_bTLS = false;
    job->m_strAETitle = node.szAETitle;
    job->m_strHost = node.szHost;
    job->m_nPort = node.nPort;
    job->m_Identifier = identifier;
    if (!bCGet)
    {
        job->m_nJobType = MCNetJob::JOB_CMOVE;
        // The abstract syntax is the Study Root move model, offered with the three uncompressed
        // transfer syntaxes.
        job->m_vPresentationContexts.push_back(
            {1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"}});
        return job;
    }
    job->m_nJobType = MCNetJob::JOB_CGET;
    const int nClasses = GetPresentationContextCount();
    for (int i = 0; i < nClasses; ++i)
    {
        const std::string uid = static_cast<const char*>(g_vPresentationContexts[i]);
        MCPresentationContext context;
        // DICOM wants odd context IDs: index 0 gives 1, index 1 gives 3 and index 127 gives 255.
        // That is the largest an unsigned char holds, so the class list must not grow past 128
        // entries or IDs would repeat.
        context.nID = static_cast<unsigned char>(2 * i + 1);
        context.strAbstractSyntax = uid.c_str();
        // The ultrasound multi-frame classes offer JPEG Baseline ahead of the uncompressed
        // syntaxes. The multi-frame secondary capture classes below add JPEG Lossless at the end,
        // and all other classes offer uncompressed syntaxes only.
        if (uid == "1.2.840.10008.5.1.4.1.1.3.1" || uid == "1.2.840.10008.5.1.4.1.1.3")
            context.vTransferSyntaxes = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2",
                                         "1.2.840.10008.1.2.2"};
        else if (uid == "1.2.840.10008.5.1.4.1.1.7.1" || uid == "1.2.840.10008.5.1.4.1.1.7.2" ||
                 uid == "1.2.840.10008.5.1.4.1.1.7.3" || uid == "1.2.840.10008.5.1.4.1.1.7.4")
            context.vTransferSyntaxes = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2",
                                         "1.2.840.10008.1.2.4.70"};
        else
            context.vTransferSyntaxes = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"};
        job->m_vPresentationContexts.push_back(context);
    }
    return job;
}

void NSViewNetwork::buttonGetStudy()
{
    if (isWorking)
        return;
    const std::vector<_SERVERLIST> vcNodes = EngineNodes();
    // Also true for "All Above", whose index equals the number of nodes: a retrieve needs one
    // particular node, so nothing is queued.
    if (currentAETitle >= vcNodes.size())
        return;
    const _SERVERLIST node = vcNodes[currentAETitle];
    std::vector<MCNetFieldArray> vcIdentifiers;
    // Rows are checked against the results before use, so a stale row index from the table is
    // ignored instead of reading past the vector.
    for (const long nRow : tableQueryStudy->selectedRowIndexes())
        if (nRow >= 0 && static_cast<size_t>(nRow) < vcFindResStudy.size())
            vcIdentifiers.push_back(RetrieveIdentifier(vcFindResStudy[static_cast<size_t>(nRow)]));
    // Three or more studies switch the opening of transferred series on, and it stays on
    // afterwards. The value is stored explicitly because setChecked does not emit clicked, so
    // checkOpenTransferredChanged does not run.
    if (vcIdentifiers.size() >= 3)
    {
        checkOpenTransferred->setChecked(true);
        UserDefaults::SetInteger(kOpenTransferred, 1);
    }
    const bool bCGet = comboRetrieveProtocol->currentIndex() != 0;
    for (const MCNetFieldArray& identifier : vcIdentifiers)
        DNL_AddNetJob(RetrieveJob(node, identifier, bCGet));
}

void NSViewNetwork::buttonEcho()
{
    if (isWorking)
        return;
    const std::vector<_SERVERLIST> vcNodes = EngineNodes();
    // Greater than, not greater or equal as in buttonGetStudy: the index equal to the number of
    // nodes is "All Above", which is valid here.
    if (currentAETitle > vcNodes.size())
        return;
    // Set until the echoes are done, so that a second echo or a retrieve started while the wait
    // window is up returns at once.
    isWorking = true;
    const int nChosen = comboAETitle->currentIndex();
    // With no selection (-1) the index becomes that of "All Above", so every node is echoed.
    currentAETitle = static_cast<unsigned long long>(nChosen < 0 ? vcNodes.size() : nChosen);
    // One node when one is chosen, else every node in turn.
    std::vector<_SERVERLIST> vcEchoed;
    if (nChosen >= 0 && currentAETitle < vcNodes.size())
        vcEchoed.push_back(vcNodes[currentAETitle]);
    else
        vcEchoed = vcNodes;
    std::string report;
    // Counts nodes tried, failures included. If five nodes are due and the person cancels before
    // the third, it is 2 and the report ends with "3 nodes were not echoed".
    size_t nEchoed = 0;
    {
        // The braces end the wait window's life before the result alert is shown.
        NSWaitCancel wait;
        wait.setMessageString("Sending C-ECHO to DICOM nodes");
        wait.beginModalSession();
        wait.runModalSession();
        for (const _SERVERLIST& node : vcEchoed)
        {
            if (wait.isCanceled())
                break;
            wait.setMessageString(std::string("Sending C-ECHO to ") + node.szAETitle);
            std::string strFailure;
            if (RunCancellableEcho(wait, node.szAETitle, node.szHost, node.nPort, strFailure))
                report += std::string(node.szAETitle) + ": Successful\r\n";
            else
                report += std::string(node.szAETitle) + ": Failed - " + strFailure + "\r\n";
            ++nEchoed;
        }
        wait.endModalSession();
    }
    if (nEchoed < vcEchoed.size())
        report += "The echo was cancelled: " + std::to_string(vcEchoed.size() - nEchoed) +
                  (vcEchoed.size() - nEchoed == 1 ? " node was" : " nodes were") + " not echoed.\r\n";
    isWorking = false;
    PlatformAlert::Run(AlertStyle::Information, "C-ECHO Results", report);
}

void NSViewNetwork::buttonSendFolderToCStoreSCP()
{
    const std::vector<_SERVERLIST> vcNodes = EngineNodes();
    // With "All Above" chosen or an empty list there is no single node to send to.
    if (currentAETitle >= vcNodes.size())
    {
        HasNodesOrSaysSo();
        return;
    }
    SendFolderToNode(vcNodes[currentAETitle], pathURL);
}

void NSViewNetwork::checkOpenTransferredChanged()
{
    // Stored as 1 or 0, which StoredOpenTransferred reads back at the next transferred batch and
    // at the next start.
    UserDefaults::SetInteger(kOpenTransferred, checkOpenTransferred->isChecked() ? 1 : 0);
}

void NSViewNetwork::comboRetrieveProtocolChosen()
{
    UserDefaults::SetInteger(kRetrieveProtocol, comboRetrieveProtocol->currentIndex());
}
