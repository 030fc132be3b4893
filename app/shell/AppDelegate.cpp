/*
 * Ties the viewer's window, views, menus, toolbar and panels to the document that holds the open
 * series. Start-up runs in two stages: awakeFromNib builds the interface and the command table,
 * then applicationDidFinishLaunching loads the stored options, shows the windows, opens the given
 * files and starts the network. Menu items, shortcuts and code go through performAction, which
 * validates a command before running it. Single files open at once, while folders and file sets
 * can be filled by a background loader that a timer drains in short ticks on the interface thread.
 * Changes of series, frame or window end in onSeriesChanged or onFrameChanged, which bring the
 * views, slider and panels back in line with the document. Shutdown stops the loader and the
 * network before the document is cleared.
 */
#include "AppDelegate.h"

#include "HelpWindow.h"

#include "DICOMDocument.h"
#include "DICOMSeries.h"
#include "DicomDirLoader.h"
#include "FolderRead.h"
#include "MainMenu.h"
#include "MainToolbar.h"
#include "NSMainWindow.h"
#include "NSSecondWindow.h"
#include "SeriesAccess.h"
#include "ShellServices.h"
#include "commands/MainControlCommands.h"
#include "commands/NetworkSendCommands.h"
#include "commands/SelectionCommands.h"
#include "commands/DiscCommands.h"
#include "commands/PrintCommands.h"
#include "commands/UtilityCommands.h"
#include "commands/WindowCommands.h"
#include "commands/Cine.h"
#include "commands/CommandProgress.h"
#include "commands/CommandValidation.h"
#include "commands/EditViewCommands.h"
#include "commands/HeaderCommands.h"
#include "commands/ImageCommands.h"
#include "commands/SaveFrameCommands.h"
#include "commands/ExportCommands.h"
#include "commands/FileCommands.h"
#include "commands/MPRExport.h"
#include "commands/NSNewDICOMDIR.h"
#include "commands/FilterCommands.h"
#include "commands/DialogCommands.h"
#include "commands/OptionCommands.h"
#include "browsers/NSDICOMDIRContents.h"
#include "dialogs/NSAnnotationFontSetup.h"
#include "dialogs/NSLevelWindowPanel.h"
#include "dialogs/NSSelectionTolerance.h"
#include "dialogs/NSTilesLayout.h"
#include "commands/BatchCommands.h"
#include "commands/HexDictionaryCommands.h"
#include "views/FramesMouse.h"
#include "views/NSView3D.h"
#include "views/NSViewFrames.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"
#include "views/NSViewPane.h"
#include "browsers/DatabaseCommands.h"

#include "PlatformAlert.h"
#include "PlatformColorPanel.h"
#include "PlatformFontPanel.h"
#include "PlatformRunLoop.h"
#include "UserDefaults.h"
#include "file/CApplication.h"
#include "series/CDicomSeries.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "file/CFileNames.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetSettings.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSAddAnnotation.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"
#include "ui/editors/NSSelectTagFromHeader.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QToolBar>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include "browsers/NSNetworkSetup.h"
#include "browsers/NSViewNetwork.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
// Set by the constructor and cleared by the destructor, so shared() answers null before the
// delegate exists and after it is gone.
AppDelegate* g_pSharedDelegate = nullptr;

size_t NetworkNodeCount()
{
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    return vcNodes.size();
}

const QColor kSliderUsable = QColor::fromRgbF(0.125, 0.125, 0.8);
const QColor kSliderGrey = QColor::fromRgbF(0.66, 0.66, 0.66);

void SetTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Tool code of each tool command, by tag.
const std::map<std::string, std::pair<int, int>>& ToolCommands()
{
    // registerActions hands the second number of each pair to setTool: choosing the polygon
    // selection, {9072, 5}, sets tool 5.
    static const std::map<std::string, std::pair<int, int>> table = {
        {"onMenuToolsPanHand:", {9010, 1}},
        {"onMenuToolsLevelWindow:", {9020, 3}},
        {"onMenuToolsFrameBrowser:", {9030, 2}},
        {"onMenuToolsZoomInOut:", {9040, 25}},
        {"onMenuToolsZoomWindow:", {9050, 26}},
        {"onMenuToolsDynamicZoom:", {9060, 27}},
        {"onMenuToolsSelectionRectangle:", {9071, 4}},
        {"onMenuToolsSelectionPolygon:", {9072, 5}},
        {"onMenuToolsSelectionCircle:", {9073, 6}},
        {"onMenuToolsSelectionEllipse:", {9074, 7}},
        {"onMenuToolsSelectionFreeHand:", {9075, 8}},
        {"onMenuToolsSelectionMagicWand:", {9076, 9}},
        {"onMenuToolsSelectionEyedropper:", {9077, 10}},
        {"onMenuToolsROITool:", {9080, 31}},
        {"onMenuToolsRectangularROITool:", {9090, 32}},
        {"onMenuToolsIntensityColorPicker:", {9100, 11}},
        {"onMenuToolsCropTool:", {9110, 20}},
        {"onMenuToolsMeasureDistance:", {9120, 13}},
        {"onMenuToolsMeasureAngle1:", {9131, 14}},
        {"onMenuToolsMeasureAngle2:", {9132, 15}},
        {"onMenuToolsMeasureCobbAngle:", {9133, 16}},
        {"onMenuToolsPolyline:", {9140, 33}},
        {"onMenuToolsAnnotationText:", {9150, 21}},
        {"onMenuToolsAnnotationArrow:", {9160, 22}},
        {"onMenuToolsEraseAnnotation:", {9170, 24}},
        {"onMenuToolsMoveAnnotation:", {9180, 23}},
    };
    return table;
}

// The error_code form does not throw, so an empty, missing or unreadable path simply counts as not
// being a folder.
bool IsFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}
} // namespace

AppDelegate::AppDelegate()
{
    g_pSharedDelegate = this;
}

// The loader and the crop handler both call back into this object, so they are detached first,
// while the windows they would touch still exist.
AppDelegate::~AppDelegate()
{
    stopDicomDirLoads();
    FramesMouse::setCropHandler({});
    // The windows are top-level widgets without a parent: they go with the delegate.
    delete secondWindow;
    delete mainWindow;
    // A delegate made later has already put itself here; clearing the pointer without this test
    // would take that one away.
    if (g_pSharedDelegate == this)
        g_pSharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared()
{
    return g_pSharedDelegate;
}

void AppDelegate::log(const std::string& text)
{
    m_vLog.push_back(text);
    std::fprintf(stderr, "Vistrel: %s\n", text.c_str());
}

// Builds the interface in dependency order. The document comes first, then the window whose views
// are copied into members, then the command table, and only then the menu and toolbar, because the
// menu asks hasAction about its commands. Nothing is opened here; stored options and files wait
// for applicationDidFinishLaunching.
void AppDelegate::awakeFromNib()
{
    theDoc = std::make_unique<DICOMDocument>();
    PlatformAlert::SetApplicationTitle("Vistrel");
    FramesMouse::setCropHandler([this](CDicomSeries* pSeries, const CRect& rect) { cropToRectangle(pSeries, rect); });
    // The main interface: the window with its views, the menus and the toolbar.
    mainWindow = new NSMainWindow;
    viewFrames = mainWindow->viewFrames;
    viewSeries = mainWindow->viewSeries;
    viewMPR = mainWindow->viewMPR;
    view3D = mainWindow->view3D;
    viewThumbnail = mainWindow->viewThumbnail;
    viewPane = mainWindow->viewPane;
    registerActions();
    m_pMainMenu = new MainMenu(
        mainWindow->menuBar(), [this](const std::string& action) { return hasAction(action); },
        [this](const std::string& action, QAction* item) { return performAction(action, item); },
        [this](QAction* item) { return validateMenuItem(item); });
    QToolBar* commands = mainWindow->addToolBar("Commands");
    commands->setObjectName("Commands");
    commands->setMovable(false);
    m_pMainToolbar = new MainToolbar(commands, *this);
    connect(mainWindow->segmentedControl, &QTabBar::tabBarClicked, this,
            [this](int nIndex)
            {
                // onTabClick reads the bar's current index and not the clicked one, so the index
                // has to be set before the call.
                mainWindow->segmentedControl->setCurrentIndex(nIndex);
                onTabClick(mainWindow->segmentedControl);
            });
    viewFrames->awakeFromNib();
    viewSeries->awakeFromNib();
    viewMPR->awakeFromNib();

    g_nsApplication = "Vistrel";
    g_strApplicationName = "Vistrel (Linux)";
    g_strApplicationVersion = "2.2.1";

    // The text tool's window picks elements with the header picker, which sits above the
    // framework's common windows, and opens its help page through the help book.
    NSAddAnnotation::setTagPicker(
        [](CDicomFile* file, CDicomTag*& selected)
        {
            NSSelectTagFromHeader picker;
            picker.setDicomFile(file);
            // A code of 0 means that nothing was picked, and the caller's pointer is then set to
            // null so that it cannot keep an earlier tag.
            const int code = picker.runModal();
            selected = code != 0 ? picker.getSelectedTag() : nullptr;
            return code;
        });
    NSAddAnnotation::setHelpOpener([](const std::string& anchor) { HelpBook::Open(anchor); });
    InstallHelpBook();
}

// Second stage of start-up. Options and the dictionary are loaded before any folder is read, the
// windows are shown before the files are opened, and the network starts last, so a port in use
// costs only the listener and not the session.
void AppDelegate::applicationDidFinishLaunching(const QStringList& files)
{
    // Held until dropOpenedSeries takes them; until then the list also decides which folders are
    // read ahead and which window comes to the front.
    m_pendingFiles = files;

    // First run: the stored switches the system expects.
    if (UserDefaults::GetInteger("Implementation").value_or(0) == 0)
        UserDefaults::SetInteger("Implementation", 1);
    // A stored 0, or no value, means never set and becomes 2. Only 2 turns the switch on: a first
    // run stores 2 and gives true, while a stored 1 stays 1 and gives false. The MG switch below
    // works the same way.
    long long nUS = UserDefaults::GetInteger("One Series Per US File").value_or(0);
    if (nUS == 0)
        UserDefaults::SetInteger("One Series Per US File", nUS = 2);
    CDicomDir::m_bOneSeriesPerUSFile = nUS == 2;
    long long nMG = UserDefaults::GetInteger("One Series Per MG File").value_or(0);
    if (nMG == 0)
        UserDefaults::SetInteger("One Series Per MG File", nMG = 2);
    CDicomDir::m_bOneSeriesPerMGFile = nMG == 2;

    createFolders();
    bDBHasResults = false;

    // The path is stored as a URL, as applicationWillTerminate writes it. Anything that is not a
    // local file URL gives an empty path, and an empty path or a folder that has since gone falls
    // back to the documents folder.
    const QUrl stored(QString::fromStdString(UserDefaults::GetString("Last Path URL").value_or("")));
    pathURL = stored.isLocalFile() ? stored.toLocalFile().toStdString() : std::string();
    if (!IsFolder(pathURL))
        pathURL = ShellServices::DocumentsFolder();

    selectedTab = 0;
    cineTool = cineDirection = 0;
    bShowHorizontalRuler = bShowVerticalRuler = bShowGrid = false;

    panelSelectionTolerance = std::make_unique<NSSelectionTolerance>();
    panelDICOMDIRContents = std::make_unique<NSDICOMDIRContents>(*this);
    panelLevelWindow = std::make_unique<NSLevelWindowPanel>();
    LoadFrameRangeOptions();
    LoadOtherOptions();
    LoadAnnotationProperties();
    panelAnnotationFontSetup = std::make_unique<NSAnnotationFontSetup>();
    panelAnnotationFontSetup->window(); // loaded now, shown by its Options command
    if (GetUseExtDictionary() && !GetExtDictionaryFile().empty())
        g_clDicomDictionary.InitializeDictionary(GetExtDictionaryFile().c_str());
    // The folders to open are read on the pool while the windows and the database start, now
    // that the dictionary their reads look elements up in is set.
    for (const QString& each : m_pendingFiles)
        if (const std::string path = QFileInfo(each).absoluteFilePath().toStdString(); IsFolder(path))
            m_vFolderReads.push_back(std::make_unique<FolderReading>(path));
    // Only a folder given alone shows its first image before the rest is read: the others read
    // whole from the start.
    if (m_pendingFiles.size() > 1)
        for (const std::unique_ptr<FolderReading>& reading : m_vFolderReads)
            reading->ReadAll();

    mainWindow->showMaximized();
    secondWindow = new NSSecondWindow;
    log("the study database (DNL_InitDBase): " + std::string(static_cast<const char*>(DNL_GetDBFile())));
    log("the network node list (servers.bcfg): " + std::to_string(NetworkNodeCount()) + " nodes");
    log("the network timer: polling every 0.25 s");
    // A session starts in the database window, in front of the main window; files given to
    // open are the result asked for, so then the main window with their images is in front.
    QWidget* front = m_pendingFiles.isEmpty() ? static_cast<QWidget*>(secondWindow) : mainWindow;
    QWidget* back = front == mainWindow ? static_cast<QWidget*>(secondWindow) : mainWindow;
    back->show();
    front->show();
    front->raise();
    front->activateWindow();
    // A window manager maps a window asynchronously and may put the later one under the main
    // window that has the focus: once the event loop runs, the front window is raised again.
    QTimer::singleShot(0, front,
                       [front]()
                       {
                           front->raise();
                           front->activateWindow();
                       });

    calculateTileSizesAndScales(true);
    mainWindow->menuPalettes->setCurrentIndex(0);
    mainWindow->menuPalettes->setEnabled(false);
    // The presets have to be loaded before fillLevelWindowMenu, which makes one menu item for each
    // entry of the list.
    LoadMouseOptions();
    LoadDefaultAnnotations();
    LoadLevelWindows();
    fillLevelWindowMenu();
    viewPane->updateContents(viewThumbnail);
    mainWindow->sliderFrame->setEnabled(false);
    mainWindow->sliderFrame->setValue(0);
    SetTextColour(mainWindow->textFieldSlider, kSliderGrey);
    mainWindow->buttonActiveFrame->setEnabled(false);
    connect(mainWindow->sliderFrame, &QSlider::valueChanged, this,
            [this](int nValue)
            {
                // onSeriesChanged disables the slider before it sets the value to 0 for an empty
                // view. Without this test that reset would be taken for a step to frame 0.
                if (!mainWindow->sliderFrame->isEnabled())
                    return;
                // With the MPR tab shown the slider steps the series of its active tile.
                const int nTile = viewMPR->isHidden() ? -1 : viewMPR->getActiveTile();
                if (nTile >= 0)
                    setActiveFrameOfSeries(nValue, viewMPR->getDicomSeriesOfTile(static_cast<unsigned int>(nTile)));
                else
                    setActiveFrame(nValue);
            });
    onSeriesChanged(false);
    performAction("onMenuWindowViewSeries:", nullptr);
    dropOpenedSeries();
    screenshotWhenShown();

    // listenerPort works from this member, so it must be read before the port is checked.
    // updateNetwork, which starts the network library, runs only when the check succeeds.
    nClientAEPort = UserDefaults::GetInteger("Client Port").value_or(0);
    if (DNL_CheckListenerPort(listenerPort()))
        updateNetwork();
    else
        NSUtilities::showWarningMessage("The listener's port is in use");
}

unsigned int AppDelegate::m_nDefaultListenerPort = 11112;

// Keeps the low 32 bits of the stored number and takes 0 as not set: a stored 104 gives 104, a
// missing value gives 11112.
unsigned int AppDelegate::listenerPort() const
{
    const unsigned int nPort = static_cast<unsigned int>(static_cast<unsigned long long>(nClientAEPort) & 0xFFFFFFFFu);
    return nPort != 0 ? nPort : m_nDefaultListenerPort;
}

// Reads the stored network settings afresh, puts a default in place of what is missing, and hands
// them to the network library. DNL_InitNetLib comes last, after the limits it is to work under
// have been set.
void AppDelegate::updateNetwork()
{
    strThisAETitle = UserDefaults::GetString("Client AE Title").value_or("");
    if (strThisAETitle.empty())
        strThisAETitle = "MERIDMAC1";
    nClientAEPort = UserDefaults::GetInteger("Client Port").value_or(0);
    // The stored number is a position counted from 1, and 0 or less means not set. Stored 1 gives
    // 1 job, stored 5 gives 65535, nothing stored gives position 1 of the table, which is 2, and a
    // 6 falls outside the table and gives 2 as well.
    static const unsigned int kJobs[] = {1, 2, 4, 8, 65535};
    const long long nJobs = UserDefaults::GetInteger("Maximum Connections").value_or(0);
    const long long iJobs = nJobs > 0 ? nJobs - 1 : 1;
    g_nMaxJobs = iJobs < 5 ? kJobs[iJobs] : 2;
    // Positions count from 1 here too: stored 1 gives 5, stored 9 gives 180. Nothing stored picks
    // index 5, which is 60, the same value as for a number past the end of the table.
    static const unsigned int kTimeOuts[] = {5, 10, 20, 30, 45, 60, 90, 120, 180};
    const long long nTimeOut = UserDefaults::GetInteger("Service Timeout").value_or(0);
    const long long iTimeOut = nTimeOut > 0 ? nTimeOut - 1 : 5;
    g_nTimeOut = iTimeOut < 9 ? kTimeOuts[iTimeOut] : 60;
    DNL_SetAcceptUnknownQueries(
        UserDefaults::GetInteger("Accept queries and retrieves from unknown nodes").value_or(0) != 0);
    // The provider's limits: off, 32 associations, 1 GiB and PDUs of 65534 bytes unless set.
    DNL_SetCheckCalledAETitle(UserDefaults::GetInteger("Check Called AE Title").value_or(0) != 0);
    DNL_SetMaxAssociations(static_cast<unsigned int>(UserDefaults::GetInteger("Maximum Associations").value_or(32)));
    DNL_SetMaxMessageSize(
        static_cast<uint64_t>(UserDefaults::GetInteger("Largest Message").value_or(1024ll * 1024 * 1024)));
    DNL_SetMaxPDULength(static_cast<unsigned int>(UserDefaults::GetInteger("Maximum PDU Length").value_or(65534)));
    DNL_InitNetLib(g_strApplicationName, g_strApplicationVersion, listenerPort(), strThisAETitle.c_str());
}

void AppDelegate::dropOpenedSeries()
{
    if (!m_pendingFiles.isEmpty())
    {
        // The list is copied and emptied before the opening starts, so a further call finds
        // nothing pending and does not open the same files twice.
        const QStringList files = m_pendingFiles;
        m_pendingFiles.clear();
        startOpeningPaths(files);
    }
    onSeriesChanged(true);
    viewPane->updateContents(viewThumbnail);
}

// Does nothing until both the Level-Window submenu and the preset list exist. Old items are
// recognised by their action, so other entries of the submenu stay. The loop walks the list that
// actions() returned by value, which lets items be removed from the menu meanwhile.
void AppDelegate::fillLevelWindowMenu()
{
    QMenu* menu = MainMenu::SubmenuTitled(m_pMainMenu->MenuTitled("Image"), "Level-Window");
    if (menu == nullptr || !g_arLevelWindows)
        return;
    // Made again whenever the list changes, so that each item names the preset it applies.
    for (QAction* item : menu->actions())
        if (MainMenu::ActionOf(item) == "onMenuImageLevelWindow:")
            m_pMainMenu->RemoveItem(item);
    for (size_t i = 0; i < g_arLevelWindows->size(); ++i)
    {
        const QString title = QString("%1. %2").arg(i + 1).arg(QString::fromStdString((*g_arLevelWindows)[i].title));
        // The index counts from 0 and the shortcut from 1: index 0 gets Ctrl+1 and tag 5091, index
        // 8 gets Ctrl+9 and tag 5099. Later presets have no shortcut, as there is no further
        // single digit for them.
        const QString shortcut = i <= 8 ? QString("Ctrl+%1").arg(i + 1) : QString();
        m_pMainMenu->AddItem(menu, title, static_cast<int>(5091 + i), "onMenuImageLevelWindow:", shortcut);
    }
}

void AppDelegate::createFolders()
{
    const std::filesystem::path documents = ShellServices::DocumentsFolder();
    if (documents.empty())
        return;
    // The parent stands first in the list because create_directory makes one level only; the two
    // subfolders could not be made before it.
    for (const std::filesystem::path& folder :
         {documents / "Merid Data", documents / "Merid Data" / "Dictionaries", documents / "Merid Data" / "Templates"})
    {
        std::error_code error;
        if (!std::filesystem::exists(folder, error))
            std::filesystem::create_directory(folder, error); // failures are ignored
    }
}

// For folders that must last as long as the session: they are removed with their contents in
// applicationWillTerminate, after the document has been cleared.
void AppDelegate::addPathToRemove(const std::string& path)
{
    vcPathToRemove.push_back(path);
}

// For single files, which go earlier than the folders of addPathToRemove: windowWillClose unlinks
// them and empties the list.
void AppDelegate::addFileToDelete(const std::string& path)
{
    vcFilesToDelete.push_back(path);
}

void AppDelegate::windowWillClose()
{
    // The list holds null for a panel that has not been created yet, which is the case when the
    // window closes before launching has finished. Open panels end as if cancelled.
    for (PlatformWindowController* panel : std::initializer_list<PlatformWindowController*>{
             panelSelectionTolerance.get(), panelLevelWindow.get(), panelDICOMDIRContents.get()})
        if (panel != nullptr)
            panel->closeWindow(PlatformWindowController::CloseCancel);
    if (HelpWindow* help = HelpWindow::Existing())
        help->close();
    for (const std::string& path : vcFilesToDelete)
    {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            ::unlink(path.c_str());
    }
    vcFilesToDelete.clear();
}

// The order matters. The loader stops first because it appends to series of the document, sends
// are ended before the network library is, and the pane lets go of its contents before the
// document is cleared. Folders are removed at the very end, when no series is open from them any
// more.
void AppDelegate::applicationWillTerminate()
{
    // A second call returns here, so the network library is not ended twice. The flag also keeps
    // validateToolbar from touching the toolbar during shutdown.
    if (m_bTerminated)
        return;
    m_bTerminated = true;
    PlatformFontPanel::Hide();
    PlatformColorPanel::Hide();
    stopDicomDirLoads();
    if (viewNetwork != nullptr)
        viewNetwork->killTimer();
    // A send in progress stops after its file in flight and releases its association; a node
    // that does not answer in time has the connection closed.
    EndFollowedSends(std::chrono::seconds(3));
    DNL_EndNetLib();
    viewPane->clearContents();
    theDoc->clear();
    // Written as a URL because start-up reads the value back through QUrl and accepts it only when
    // it names a local file.
    UserDefaults::SetString("Last Path URL",
                            QUrl::fromLocalFile(QString::fromStdString(pathURL)).toString().toStdString());
    for (const std::string& path : vcPathToRemove)
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    vcPathToRemove.clear();
}

QWidget* AppDelegate::getSecondWindow() const
{
    return secondWindow;
}

// Null in three cases that callers need not tell apart: there is no document yet, no series is
// active, or the active entry has no CDicomSeries behind it.
CDicomSeries* AppDelegate::activeDicomSeries() const
{
    std::shared_ptr<DICOMSeries> series = theDoc ? theDoc->getSeries() : nullptr;
    return series ? series->getDICOMSeries() : nullptr;
}

namespace
{
// Looks at the last part of the path only and ignores case, so /cd/dicomdir counts while
// /cd/DICOMDIR/a.dcm does not.
bool IsDicomDirName(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().compare("DICOMDIR", Qt::CaseInsensitive) == 0;
}

} // namespace

// Called again whenever a series becomes ready or a load ends, and returns until everything it
// waits for is there: a prefix in the environment, an active series, no load running, and tiles
// that show their frames. It then takes one shot, writes a .png and a .txt beside it, and closes
// the main window.
void AppDelegate::screenshotWhenShown()
{
    const char* prefix = std::getenv("VISTREL_SCREENSHOT");
    // The shot is of the image view that shows, the series view after start-up; with
    // VISTREL_SCREENSHOT_VIEW=MPR the MPR tab is shown first, and the shot waits for its planes
    // (or for the word that there are none).
    const char* which = std::getenv("VISTREL_SCREENSHOT_VIEW");
    const bool bMPR = which != nullptr && std::string(which) == "MPR";
    // A folder that is still being read is shot once it is complete.
    if (prefix == nullptr || *prefix == '\0' || m_bScreenshotTaken || activeDicomSeries() == nullptr ||
        isDicomDirLoadRunning())
        return;
    if (bMPR && viewMPR->isHidden())
        performAction("onMenuWindowViewMPR:", nullptr);
    // The frames view is the fallback: the series view is used unless it is hidden, and the MPR
    // view only when it was asked for.
    NSViewFrames* view = bMPR ? viewMPR : viewSeries->isHidden() ? static_cast<NSViewFrames*>(viewFrames) : viewSeries;
    const bool bPlanes = activeDicomSeries()->GetXZSeries() != nullptr && activeDicomSeries()->GetYZSeries() != nullptr;
    if (!view->tilesShowTheirFrames() || (bMPR && !bPlanes && !viewMPR->planesUnavailable()))
        return;
    // Set before the shot is queued, so another call that arrives before the event loop runs the
    // lambda does not queue a second one.
    m_bScreenshotTaken = true;
    const std::string path = prefix;
    QTimer::singleShot(0, this,
                       [this, path, view]()
                       {
                           mainWindow->repaint();
                           QApplication::sync();
                           QScreen* screen = mainWindow->screen();
                           // Window 0 stands for the whole screen, not the main window, which is
                           // why the tile positions written below are relative to the screen.
                           const QImage shot = screen->grabWindow(0).toImage();
                           shot.save(QString::fromStdString(path + ".png"));
                           std::ofstream info(path + ".txt");
                           info << "series " << theDoc->getSeriesCount() << " active " << theDoc->getActiveSeries()
                                << "\n";
                           for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
                               info << "frames " << theDoc->getSeries(i)->getFrameCount() << "\n";
                           // Where each tile's image lies on the screen, the first tile first.
                           for (unsigned int t = 0; t < view->getTilesCount(); ++t)
                           {
                               QRect dest, source;
                               if (!view->imageRectsOfTile(t, dest, source))
                                   continue;
                               // mapToGlobal counts from the origin of the whole desktop, the
                               // picture from its own screen. On a screen that begins at x = 1920,
                               // a tile at global x = 2000 is written as 80.
                               const QPoint origin = view->mapToGlobal(dest.topLeft()) - screen->geometry().topLeft();
                               info << "tile " << origin.x() << " " << origin.y() << " " << dest.width() << " "
                                    << dest.height() << "\n";
                               info << "source " << source.x() << " " << source.y() << " " << source.width() << " "
                                    << source.height() << "\n";
                           }
                           info.close();
                           mainWindow->close();
                       });
}

// With bAlways the series comes to the front whatever is open; otherwise only when nothing is
// active, so that the first series of a file set is shown and the rest merely join the strip. The
// ready handler is set in both cases.
void AppDelegate::showOpenedSeries(const std::shared_ptr<DICOMSeries>& series, bool bAlways)
{
    if (!series)
        return;
    watchSeries(series);
    if (bAlways || theDoc->getActiveSeries() < 0 || theDoc->getSeries() == nullptr)
    {
        viewSeries->dropSeries(series.get(), false);
        activateSeries(series);
    }
    viewPane->updateContents(viewThumbnail);
}

void AppDelegate::watchSeries(const std::shared_ptr<DICOMSeries>& series)
{
    // The handler is stored in the series itself. A shared pointer captured there would keep the
    // series alive for good, so it holds a weak one and does nothing when the series has gone.
    std::weak_ptr<DICOMSeries> weak = series;
    series->setReadyHandler(
        [this, weak]()
        {
            std::shared_ptr<DICOMSeries> ready = weak.lock();
            if (ready == nullptr)
                return;
            // Tile sizes and reformatted planes belong to the active series, so another series
            // that becomes ready only causes a redraw.
            if (theDoc->isTheActiveSeries(ready.get()))
            {
                calculateTileSizes();
                createCoronalAndSagittalSeries(false);
            }
            redrawViews();
            screenshotWhenShown();
        });
}

// Answers null for an empty path and for a file the document does not open. A file opened this way
// always comes to the front, unlike a series from a file set, which openSeriesOfDICOMDIR shows
// only when nothing is active.
std::shared_ptr<DICOMSeries> AppDelegate::openFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::shared_ptr<DICOMSeries> series = theDoc->openFile(path);
    if (series)
    {
        showOpenedSeries(series, true);
        onSeriesChanged(true);
    }
    return series;
}

// Builds a file set from the files of a folder. Protected files are sorted out first, those the
// password does not open are taken off the name list and remembered for tellUnreadFiles, and the
// tree is made from what remains. Null means that the password was refused; a folder without
// images still gives a file set, just one without series.
CDicomDir* AppDelegate::createDICOMDIRFromPath(const std::string& folder, const WorkStep& step)
{
    m_vUnreadFiles.clear();
    CDicomDir* pDir = theAppl.CreateDicomDir();
    // File names are joined to the folder by plain concatenation below, so the separator has to be
    // there: /data/ct becomes /data/ct/ before a.dcm is added.
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    CFileNames names;
    names.Collect(CStringA(path.c_str()), true);
    std::vector<CStringA> protectedNames;
    for (unsigned long i = 0; i < names.GetFileCount(); ++i)
    {
        const CStringA name = names.GetFileName(i);
        if (!IsDicomDirName(static_cast<const char*>(name)) &&
            CDicomFile::IsEncryptedFile(CStringA(path.c_str()) + name))
            protectedNames.push_back(name);
    }
    // Protected files of the folder are read with the one password asked for here; Cancel
    // opens nothing. A protected file that password does not open is left out and named once
    // the folder's series are open.
    if (!protectedNames.empty() && !ShellServices::AskPassword(*pDir, "The folder holds password-protected files."))
        return nullptr;
    for (const CStringA& name : protectedNames)
    {
        // A trial read: the file is released again at the end of the pass, and only whether it
        // opened matters. Names are removed from the full list while the loop walks the separate
        // list of protected ones, so the removal does not disturb the loop.
        std::unique_ptr<CDicomFile> pFile(CDicomFile::ReadFile(CStringA(path.c_str()) + name, pDir->GetPassword()));
        if (pFile != nullptr)
            continue;
        names.Remove(name);
        m_vUnreadFiles.push_back(path + static_cast<const char*>(name));
    }
    const ShellServices::SplittingSwitches switches;
    pDir->SetPath(path.c_str());
    pDir->SetNameStep(step);
    pDir->CreateFromFileNames(names, "");
    // The step belongs to the caller and may refer to things that end with this call, while the
    // file set lives on; it is therefore taken out again before the return.
    pDir->SetNameStep({});
    return pDir;
}

void AppDelegate::tellUnreadFiles()
{
    if (m_vUnreadFiles.empty())
        return;
    std::string list;
    for (const std::string& path : m_vUnreadFiles)
        list += (list.empty() ? "" : ", ") + path;
    // Emptied before the alert is shown, so each list of files is told once.
    m_vUnreadFiles.clear();
    ShellServices::ShowWarningMessage("These files could not be opened: " + list + ".");
}

// Splits the path into a folder with its closing slash and a file name, and reads the file set
// from these. Null means either an invalid file, which has been reported, or a password that was
// not given, which is not reported; callers may pass the null on to openAllSeriesOf.
CDicomDir* AppDelegate::readDICOMDIR(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    CDicomDir* pDir = theAppl.CreateDicomDir();
    bool bRead = false;
    {
        const ShellServices::SplittingSwitches switches;
        bRead = pDir->CreateFromDICOMDIR((info.absolutePath() + "/").toStdString().c_str(),
                                         info.fileName().toStdString().c_str());
    }
    if (!bRead)
    {
        ShellServices::ShowWarningMessage("Invalid DICOMDIR file.");
        return nullptr;
    }
    // Every way of opening a file set asks for its password here; Cancel opens nothing.
    if (pDir->HasEncryptedSeries() &&
        !ShellServices::AskPassword(*pDir, "The DICOMDIR holds password-protected series."))
        return nullptr;
    return pDir;
}

namespace
{
// Every series position of the file set in order, while visit answers true.
void VisitSeriesOf(CDicomDir& dir, const std::function<bool(unsigned long, unsigned long, unsigned long)>& visit)
{
    // A missing patient or study is passed over. A false answer leaves all three loops at once,
    // which is how a cancelled opening ends without visiting the next patient.
    for (unsigned long p = 0; p < dir.GetPatientCount(); ++p)
    {
        CDicomDirPatient* pPatient = dir.GetPatient(p);
        for (unsigned long s = 0; pPatient != nullptr && s < pPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* pStudy = pPatient->GetStudy(s);
            for (unsigned long se = 0; pStudy != nullptr && se < pStudy->GetSeriesCount(); ++se)
                if (!visit(p, s, se))
                    return;
        }
    }
}
} // namespace

// Opens the series one after another on the calling thread. The step, when there is one, is asked
// before each series with the number already done and the total: for three series it gets (0, 3),
// (1, 3) and (2, 3). When it answers false that series and those after it are not opened, while
// the earlier ones stay.
void AppDelegate::openAllSeriesOf(CDicomDir* pDir, const WorkStep& step)
{
    if (pDir == nullptr)
        return;
    unsigned long nCount = 0;
    // A first pass only counts, and only when there is a step to give the total to. The comparison
    // is there to answer true, so that the visit goes on.
    if (step)
        VisitSeriesOf(*pDir, [&nCount](unsigned long, unsigned long, unsigned long) { return ++nCount != 0; });
    unsigned long nDone = 0;
    VisitSeriesOf(*pDir,
                  [this, pDir, &step, &nDone, nCount](unsigned long p, unsigned long s, unsigned long se)
                  {
                      if (step && !step(nDone++, nCount))
                          return false;
                      openSeriesOfDICOMDIR(pDir, p, s, se);
                      return true;
                  });
}

void AppDelegate::openAllSeriesInDICOMDIR(CDicomDir* pDir)
{
    if (pDir == nullptr || isDicomDirLoadRunning())
        return;
    m_vUnreadFiles.clear();
    // Series 0 of the file set is shown when nothing was open before it. The reads stay in the
    // background: the person goes on meanwhile, the progress window beside the viewer.
    startDicomDirLoad({pDir}, theDoc->getSeriesCount() == 0 ? pDir : nullptr, false);
    // Made after the load was started because the total comes from the records that
    // startDicomDirLoad adds to the loader.
    m_pLoadProgress = std::make_unique<CommandProgress>("Loading file", m_pDicomDirLoader->FileCount(),
                                                        CommandProgress::Shown::Beside);
    performAction("onMenuWindowViewFrames:");
    viewPane->updateContents(viewThumbnail);
}

// Puts the series of the file sets into the document, gives the loader one record for each, and
// starts it with the timer that drains it. Both callers make sure first that no load is running.
// pKept supplies files that have been read already, pFirst names a series that is in the document
// with its first file, and take, when set, leaves out the series it refuses.
void AppDelegate::startDicomDirLoad(const std::vector<CDicomDir*>& dirs, CDicomDir* pShownDir, bool bProgress,
                                    FolderFiles* pKept, const ShownFirst* pFirst, const SeriesChoice& take)
{
    m_pDicomDirLoader = std::make_unique<CDICOMDIRThread>();
    // As a series opened at once: when its file set named no localizer, one may be open from
    // elsewhere (another folder of the same opening among them).
    m_pDicomDirLoader->SetOnSeriesComplete(
        [this](const std::shared_ptr<DICOMSeries>& series)
        {
            CDicomSeries* pSeries = series->getDICOMSeries();
            if (pSeries != nullptr && pSeries->GetScoutSeries() == nullptr)
                theDoc->searchForScoutSeries(pSeries);
        });
    m_loadShown.reset();
    m_nFirstImageTicks = 0;
    // Every series is in the document and the strip at once, empty and without a thumbnail.
    for (CDicomDir* pDir : dirs)
        VisitSeriesOf(*pDir,
                      [this, pDir, pShownDir, pKept, pFirst, &take](unsigned long p, unsigned long s, unsigned long se)
                      {
                          CDicomDirSeries* pRecord = pDir->GetSeries(p, s, se);
                          // Answering true passes over this series and continues with the next;
                          // false would end the visit of the whole file set.
                          if (pRecord == nullptr || (take && !take(p, s, se)))
                              return true;
                          // The series shown early is in the document already, with one file.
                          const bool bShownFirst =
                              pFirst != nullptr && pFirst->pDir == pDir && p == 0 && s == 0 && se == 0;
                          std::shared_ptr<DICOMSeries> series;
                          if (bShownFirst)
                              series = pFirst->series;
                          else
                          {
                              series = std::make_shared<DICOMSeries>(new CDicomSeries(pDir, pRecord, p, s, se));
                              theDoc->addSeries(series);
                              series->deleteTumbnail();
                              watchSeries(series);
                          }
                          // The first series taken from the file set to show is remembered,
                          // through a weak pointer, so that closing it during the load leaves
                          // nothing dangling. Later ones find it set and do not replace it.
                          if (pDir == pShownDir && m_loadShown.expired())
                              m_loadShown = series;
                          auto record = std::make_unique<DicomDirLoadRecord>();
                          record->pDicomDirSeries = pRecord;
                          record->series = series;
                          // A password kept with the series goes before that of its file set,
                          // which serves the series that have none of their own.
                          record->strPassword =
                              pRecord->GetPassword().IsEmpty() ? pDir->GetPassword() : pRecord->GetPassword();
                          // The lists of paths, names and kept files are filled in step, so one
                          // index means the same file in all of them. For a series shown early,
                          // nAppended records the index of the file that it already holds.
                          for (unsigned long i = 0; i < pRecord->GetFileCount(); ++i)
                          {
                              record->vPaths.push_back(CDicomSeries::SeriesFilePath(pRecord, i));
                              record->vNames.push_back(pRecord->GetFileName(i));
                              if (bShownFirst && pFirst->strPath == static_cast<const char*>(record->vPaths.back()))
                                  record->nAppended = static_cast<long>(i);
                              if (pKept != nullptr)
                                  record->vKept.push_back(pKept->Take(static_cast<const char*>(record->vPaths.back())));
                          }
                          record->bHeld = std::any_of(record->vKept.begin(), record->vKept.end(),
                                                      [](CDicomFile* file) { return file != nullptr; });
                          m_pDicomDirLoader->AddRecord(std::move(record));
                          return true;
                      });
    viewPane->updateContents(viewThumbnail);
    if (bProgress)
    {
        m_pDicomDirLoader->SetForeground();
        m_pLoadProgress = std::make_unique<CommandProgress>("Loading file", m_pDicomDirLoader->FileCount());
    }
    // Started when the records are complete, and before the timer, whose first tick expects a
    // loader with work in it.
    m_pDicomDirLoader->Start();
    // The timer is made once and used again by later loads. At 10 ms it fires about a hundred
    // times a second, and each tick limits its own work.
    if (m_pDicomDirTimer == nullptr)
    {
        m_pDicomDirTimer = new QTimer(this);
        m_pDicomDirTimer->setInterval(10);
        connect(m_pDicomDirTimer, &QTimer::timeout, this, [this] { openDICOMDIRTimer(); });
    }
    m_pDicomDirTimer->start();
    // The opening items, Close, Close All and Revert wait for the last series.
    if (m_pMainMenu != nullptr)
        m_pMainMenu->ValidateAll();
    validateToolbar();
}

bool AppDelegate::isDicomDirLoadRunning() const
{
    // Until the tick after the last series is complete has tidied up (the progress window, the
    // alerts, the opening items).
    return m_pDicomDirLoader != nullptr;
}

// Ends a load at once, without the tidying and the messages of the last tick. Each pointer is
// tested, so it can be called with no load running, as both the destructor and
// applicationWillTerminate do. The timer stops first so that no tick meets a loader on its way
// out.
void AppDelegate::stopDicomDirLoads()
{
    m_nFirstImageTicks = 0;
    if (m_pDicomDirTimer != nullptr)
        m_pDicomDirTimer->stop();
    if (m_pDicomDirLoader != nullptr)
        m_pDicomDirLoader->StopDicomDirLoads();
    m_pDicomDirLoader.reset();
    m_pLoadProgress.reset();
}

// One tick of a running load. It may wait for the first image to be painted, then appends files
// for a few milliseconds, handles Cancel, and refreshes the strip and views if something changed.
// When the loader has finished, the same tick drops the loader and progress window, closes series
// that stayed empty and gives the messages.
void AppDelegate::openDICOMDIRTimer()
{
    if (m_pDicomDirLoader == nullptr)
        return;
    // Once the shown series' first image is in, the window paints it before the rest goes in:
    // the next tick appends nothing, nor do those after while the view waits for its image (a
    // tenth of a second at most).
    if (m_nFirstImageTicks > 0)
    {
        const NSViewFrames& view = viewSeries->isHidden() ? *viewFrames : *viewSeries;
        // The counter starts at kFirstImageTicks + 1. On the next tick it is still above the
        // limit, so it only counts down and the window gets one turn to paint. After that it drops
        // to 0 as soon as the tiles show their frames, or reaches 0 by counting, and appending
        // resumes in that same tick.
        const bool bDrawn = m_nFirstImageTicks <= kFirstImageTicks && view.tilesShowTheirFrames();
        m_nFirstImageTicks = bDrawn ? 0 : m_nFirstImageTicks - 1;
    }
    // About half a frame's time per tick, so that the interface answers between them.
    // The progress window counts the pieces a tick appends, and its Cancel stops between them.
    std::function<bool(size_t)> keepOn;
    if (m_pLoadProgress != nullptr)
        keepOn = [this](size_t nHandled) { return m_pLoadProgress->showDone(nHandled); };
    // The order of the two tests matters: while the counter is above 0, Step is not called at all
    // and the tick reports no change.
    const bool bChanged = m_nFirstImageTicks == 0 && m_pDicomDirLoader->Step(std::chrono::milliseconds(8), keepOn);
    for (std::string& path : m_pDicomDirLoader->TakeSkipped())
        m_vUnreadFiles.push_back(std::move(path));
    // Cancel stops the reading; the files put in so far complete their series.
    if (m_pLoadProgress != nullptr && !m_pLoadProgress->showDone(m_pDicomDirLoader->FilesHandled()) &&
        !m_pDicomDirLoader->IsCancelled())
        m_pDicomDirLoader->Cancel();
    // The state is copied here because the loader is released below, before the message about a
    // cancelled load is put together.
    const bool bCancelled = m_pDicomDirLoader->IsCancelled();
    const size_t nAppended = m_pDicomDirLoader->FilesAppended();
    const bool bRunning = m_pDicomDirLoader->IsDicomDirLoadRunning();
    if (bChanged)
    {
        for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
        {
            // A thumbnail is made once, as soon as frame 0 is ready. Series that have one already,
            // whose first frame is still missing, or whose first frame failed are passed over, and
            // the next tick with a change looks at them again.
            std::shared_ptr<DICOMSeries> series = theDoc->getSeries(i);
            if (!series || !series->getThumbnail().isNull() || !series->isFrameReady(0) || series->isFrameFailed(0))
                continue;
            series->createThumbnail();
        }
        // The series to show is shown once its first image exists (it may be complete by then),
        // or at the end; without one, series 0 when none is active.
        std::shared_ptr<DICOMSeries> shown = m_loadShown.lock();
        // While the load runs, the series must have a first frame that was read successfully. Once
        // it has ended, any frame count above 0 is enough, so a series whose first image failed is
        // shown too.
        if (shown && shown->getFrameCount() > 0 && ((shown->isFrameReady(0) && !shown->isFrameFailed(0)) || !bRunning))
        {
            m_loadShown.reset();
            viewSeries->dropSeries(shown.get(), false);
            activateSeries(shown);
            // The pause for painting applies only to a load with a progress window, and only while
            // files are still to come.
            if (m_pLoadProgress != nullptr && bRunning)
                m_nFirstImageTicks = kFirstImageTicks + 1;
        }
        // Series 0 steps in only when nothing is active. It waits as long as another series is
        // still due to be shown, but not beyond the end of the load.
        std::shared_ptr<DICOMSeries> first = theDoc->getSeries(0);
        if (theDoc->getSeries() == nullptr && (m_loadShown.expired() || !bRunning) && first &&
            first->getFrameCount() > 0)
        {
            viewSeries->dropSeries(first.get(), false);
            activateSeries(first);
        }
        viewPane->updateContents(viewThumbnail);
        onSeriesChanged(false);
    }
    if (bRunning)
        return;
    m_pDicomDirTimer->stop();
    // From here on isDicomDirLoadRunning answers false. The menu and toolbar checks and the
    // screenshot below depend on that.
    m_pDicomDirLoader.reset();
    // Series that got no file at all leave the document.
    for (unsigned long i = theDoc->getSeriesCount(); i-- > 0;)
        if (std::shared_ptr<DICOMSeries> series = theDoc->getSeries(i); series && series->getFrameCount() == 0)
            closeSeries(series);
    std::string cancelled;
    if (m_pLoadProgress != nullptr && bCancelled)
    {
        // The text is made while the progress window still exists, but shown after it has gone, so
        // that the alert does not compete with it.
        m_pLoadProgress->setWrittenCount(nAppended);
        cancelled = m_pLoadProgress->cancelledText("opening", "file", "read");
    }
    m_pLoadProgress.reset();
    if (m_pMainMenu != nullptr)
        m_pMainMenu->ValidateAll();
    validateToolbar();
    tellUnreadFiles();
    if (!cancelled.empty())
        ShellServices::ShowWarningMessage(cancelled);
    screenshotWhenShown();
}

// Null without a file set or when the document cannot open the series. The series takes the front
// only if nothing is active, so opening a whole file set leaves its first series shown.
std::shared_ptr<DICOMSeries> AppDelegate::openSeriesOfDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                                               unsigned long se)
{
    std::shared_ptr<DICOMSeries> series = pDir ? theDoc->openSeriesFromDICOMDIR(pDir, p, s, se) : nullptr;
    if (series)
    {
        showOpenedSeries(series, false);
        onSeriesChanged(true);
    }
    return series;
}

// Opens everything on the calling thread, one path after another. startOpeningPaths turns to it
// while a background load is running, since there is only one loader.
void AppDelegate::openPaths(const QStringList& paths)
{
    // One rule for files and folders alike: the last path given is the one shown.
    std::shared_ptr<DICOMSeries> shown;
    for (const QString& each : paths)
    {
        const std::string path = QFileInfo(each).absoluteFilePath().toStdString();
        // The count before the opening serves as the index of the first series the path adds. With
        // 4 series open and a folder that adds 3, the one to show is index 4.
        const unsigned long nOpenBefore = theDoc->getSeriesCount();
        if (IsFolder(path))
        {
            const int nBefore = static_cast<int>(theDoc->getSeriesCount());
            openAllSeriesOf(createDICOMDIRFromPath(path));
            if (static_cast<int>(theDoc->getSeriesCount()) == nBefore && m_vUnreadFiles.empty())
                ShellServices::ShowWarningMessage("No DICOM series was found in " + path + ".");
            tellUnreadFiles();
        }
        else if (IsDicomDirName(path))
            openAllSeriesOf(readDICOMDIR(path));
        else if (auto series = openFile(path))
            shown = series;
        if (theDoc->getSeriesCount() > nOpenBefore)
            shown = theDoc->getSeries(nOpenBefore);
    }
    // With one path the opening itself has chosen what is shown, so the choice is made here only
    // for several.
    if (shown && paths.size() > 1)
        activateSeries(shown);
    viewPane->updateContents(viewThumbnail);
    onSeriesChanged(true);
}

// Reads a whole folder into a file set, keeping the files it read in kept. Null means that nothing
// of the folder is to be opened, and bCancelled tells a cancel from the other reasons. With
// pFirst, the first file is shown as a series of its own before the rest is read, and pFirst then
// tells the caller which series and file that was.
CDicomDir* AppDelegate::readFolderUnderProgress(const std::string& folder, FolderFiles& kept, bool& bCancelled,
                                                ShownFirst* pFirst)
{
    m_vUnreadFiles.clear();
    // The reading begun at start-up, else one begun now.
    std::unique_ptr<FolderReading> reading;
    // Start-up makes its readings from the same absolute paths, so comparing the strings is
    // enough. The reading is moved out of the list, which keeps it alive when the caller clears
    // what is left there.
    const auto begun = std::find_if(m_vFolderReads.begin(), m_vFolderReads.end(),
                                    [&folder](const auto& each) { return each->Folder() == folder; });
    if (begun != m_vFolderReads.end())
    {
        reading = std::move(*begun);
        m_vFolderReads.erase(begun);
    }
    else
        reading = std::make_unique<FolderReading>(folder);
    CDicomDir* pDir = theAppl.CreateDicomDir();
    // The tree holds the first file alone: its series is the tree's first, put in and shown now,
    // as the file set loader shows its first series, and filled with the rest once all is read.
    std::function<void(CDicomFile*)> showFirst;
    if (pFirst != nullptr)
        showFirst = [this, pDir, pFirst, &kept](CDicomFile* file)
        {
            CDicomDirSeries* pRecord = pDir->GetSeries(0, 0, 0);
            // Showing early needs a tree with exactly one file in its first series. Otherwise the
            // file goes to kept, where the later load finds it, and pFirst stays empty.
            if (pRecord == nullptr || pRecord->GetFileCount() != 1)
            {
                kept.Keep(static_cast<const char*>(file->GetPathFileName()), file);
                return;
            }
            // Fills in from the file what the record lacks, and does so before the series is built
            // from that record. Values already present are left alone.
            if (pRecord->GetFrameOfReferenceUID().IsEmpty())
                pRecord->SetFrameOfReferenceUID(file->GetFrameOfReferenceUID());
            if (pRecord->GetImageType(0).IsEmpty())
                pRecord->SetImageType(0, file->GetImageType());
            auto series = std::make_shared<DICOMSeries>(new CDicomSeries(pDir, pRecord, 0, 0, 0));
            theDoc->addSeries(series);
            series->deleteTumbnail();
            watchSeries(series);
            std::vector<CDicomSeries::PreparedFile> one{CDicomSeries::PrepareFile(file)};
            series->appendFiles(one, true);
            // Filled in once the series is in the document and holds its file. The caller tests
            // first.series to decide whether the load completes this series or starts with none.
            pFirst->pDir = pDir;
            pFirst->series = series;
            pFirst->strPath = static_cast<const char*>(file->GetPathFileName());
            viewSeries->dropSeries(series.get(), false);
            activateSeries(series);
            viewPane->updateContents(viewThumbnail);
        };
    const FolderReadEnd end = ReadFolderWhole(*reading, *pDir, kept, m_vUnreadFiles, showFirst);
    bCancelled = end == FolderReadEnd::Cancelled;
    if (end != FolderReadEnd::Read && pFirst != nullptr && pFirst->series)
    {
        // Nothing of the folder is opened: the series shown early goes with it.
        closeSeries(pFirst->series);
        *pFirst = {};
    }
    return end == FolderReadEnd::Read ? pDir : nullptr;
}

// Opens files and DICOMDIRs at once, but only reads folders in the loop; the folders' series are
// loaded together at the end, under one progress window. The last path that gives something
// decides what is shown. Files that could not be read are gathered along the way and named once
// everything is open.
void AppDelegate::startOpeningPaths(const QStringList& paths)
{
    // Readings begun at start-up that this opening does not take end with it.
    struct EndReadings
    {
        std::vector<std::unique_ptr<FolderReading>>& readings;
        ~EndReadings() { readings.clear(); }
    } endReadings{m_vFolderReads};
    if (isDicomDirLoadRunning())
    {
        openPaths(paths);
        return;
    }
    std::vector<std::string> absolute;
    unsigned long nPlain = 0;
    for (const QString& each : paths)
    {
        absolute.push_back(QFileInfo(each).absoluteFilePath().toStdString());
        // Counts the paths that are neither folders nor DICOMDIRs. The window for opening files
        // appears from two of them on, so a single file opens without one.
        nPlain += !IsFolder(absolute.back()) && !IsDicomDirName(absolute.back()) ? 1 : 0;
    }
    std::unique_ptr<CommandProgress> plain;
    // The folders' files, read once, for their series to take.
    FolderFiles kept;
    std::vector<CDicomDir*> dirs;
    std::vector<std::string> unread;
    std::string cancelled;
    // What the last path that opened something gave: a folder's file set, or a series open now.
    CDicomDir* pShownDir = nullptr;
    std::shared_ptr<DICOMSeries> shown;
    // A folder given alone shows its first image as soon as its first file is read: its series
    // is then the document's next either way.
    ShownFirst first;
    for (const std::string& path : absolute)
    {
        const unsigned long nOpenBefore = theDoc->getSeriesCount();
        if (IsFolder(path))
        {
            bool bCancelled = false;
            // Only a folder given alone is shown early. With several paths the last one decides,
            // and an early image from the first folder would be replaced again.
            CDicomDir* pDir = readFolderUnderProgress(path, kept, bCancelled, absolute.size() == 1 ? &first : nullptr);
            // The member list is emptied for every folder, so its names are copied to a list that
            // lasts over all paths.
            unread.insert(unread.end(), m_vUnreadFiles.begin(), m_vUnreadFiles.end());
            if (bCancelled)
            {
                cancelled = "The opening was cancelled while the files of " + path +
                            " were read; none of its series was opened.";
                // Cancel ends the loop and not the method: folders read completely before this one
                // are in dirs and are still loaded below.
                break;
            }
            if (pDir == nullptr)
                continue;
            unsigned long nSeries = 0;
            VisitSeriesOf(*pDir, [&nSeries](unsigned long, unsigned long, unsigned long) { return ++nSeries != 0; });
            // With unread files the folder was not without content, and the message that names
            // them later explains why nothing opened.
            if (nSeries == 0 && m_vUnreadFiles.empty())
                ShellServices::ShowWarningMessage("No DICOM series was found in " + path + ".");
            m_vUnreadFiles.clear();
            if (nSeries == 0)
                continue;
            dirs.push_back(pDir);
            // The two variables exclude each other. A folder clears shown here, and a series
            // opened directly clears pShownDir below, so whichever path came last wins.
            pShownDir = pDir;
            shown.reset();
            continue;
        }
        if (IsDicomDirName(path))
            openAllSeriesOf(readDICOMDIR(path));
        else
        {
            // Several files: one at a time, each shown as it opens, the window painting between them.
            if (nPlain > 1 && plain == nullptr)
                plain = std::make_unique<CommandProgress>("Opening file", nPlain);
            if (plain != nullptr && !plain->step())
            {
                cancelled = plain->cancelledText("opening", "file", "opened");
                break;
            }
            if (openFile(path) != nullptr && plain != nullptr)
                plain->written();
        }
        if (theDoc->getSeriesCount() > nOpenBefore)
        {
            shown = theDoc->getSeries(nOpenBefore);
            pShownDir = nullptr;
        }
    }
    plain.reset();
    if (shown && paths.size() > 1)
        activateSeries(shown);
    viewPane->updateContents(viewThumbnail);
    onSeriesChanged(true);
    if (!cancelled.empty())
        ShellServices::ShowWarningMessage(cancelled);
    // Handed back to the member because the load's ticks add the files they skip to the same list,
    // and its last tick tells them all in one message. Without folders there is no load, so they
    // are told here.
    m_vUnreadFiles = std::move(unread);
    if (dirs.empty())
    {
        tellUnreadFiles();
        return;
    }
    // The series shown early stays in front: the load only fills it.
    startDicomDirLoad(dirs, first.series ? nullptr : pShownDir, true, &kept, first.series ? &first : nullptr);
}

// Finds the series in the document by identity and makes it the active one, starting the frames
// view at its first frame and refitting the views. A null series, or one the document does not
// hold, changes nothing.
void AppDelegate::activateSeries(const std::shared_ptr<DICOMSeries>& series)
{
    if (!series)
        return;
    for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
        if (theDoc->getSeries(i) == series)
        {
            theDoc->setActiveSeries(static_cast<int>(i));
            viewFrames->setFirstVisibleFrame(0);
            updateFrameSlider();
            onSeriesChanged(true);
            return;
        }
}

// The order of the steps counts: whether the series was active is asked first, the series view
// gives up its tile while the series is still open, and the document closes it only then. If that
// leaves nothing active but other series open, the first of them takes over.
void AppDelegate::closeSeries(const std::shared_ptr<DICOMSeries>& series)
{
    if (!series)
        return;
    // The series view needs the series still open; it picks the series to show next, which
    // is found again by its ID once the document's list has shrunk.
    const bool bWasActive = theDoc->isTheActiveSeries(series.get());
    viewSeries->unloadSeries(series.get());
    std::shared_ptr<DICOMSeries> next = theDoc->getSeries();
    theDoc->closeSeries(series.get());
    if (next && next != series)
        theDoc->setActiveSeriesFromID(next->getSeriesID());
    // The frames view shows the active series: another open one takes the closed one's place.
    if (bWasActive && theDoc->getSeries() == nullptr && theDoc->getSeriesCount() > 0)
        theDoc->setActiveSeries(0);
    viewPane->updateContents(viewThumbnail);
    onSeriesChanged(true);
}

// Answers whether the crop took place; a failure is told to the user here. The frame size changes
// with the crop, so the reformatted planes are built anew instead of being reused and the tile
// scales are calculated again.
bool AppDelegate::cropToRectangle(CDicomSeries* pSeries, const CRect& rect)
{
    if (pSeries == nullptr)
        return false;
    CRect rc = rect;
    pSeries->RemoveRegions();
    if (!pSeries->CropToSelection(rc))
    {
        PlatformAlert::ShowWarning("The series could not be cropped to this rectangle.");
        return false;
    }
    createCoronalAndSagittalSeries(true);
    calculateTileSizesAndScales(true);
    return true;
}

// Fills the table that performAction and the menu look commands up in. A command without a
// validator counts as enabled unless the tag's rule says otherwise. As the table is keyed by name,
// a later registration of the same name replaces the earlier one.
void AppDelegate::registerActions()
{
    m_actions["onMenuFileQuit:"] = [this](QAction*) { mainWindow->close(); };
    const auto hasActive = [this](QAction*) { return activeDicomSeries() != nullptr; };
    m_actions["onMenuImageViewFirstImage:"] = [this](QAction*) { setActiveFrameOfSeries(0, activeDicomSeries()); };
    m_actions["onMenuImageViewPreviousImage:"] = [this](QAction*) { onSeriesPreviousImage(activeDicomSeries()); };
    m_actions["onMenuImageViewNextImage:"] = [this](QAction*) { onSeriesNextImage(activeDicomSeries()); };
    m_actions["onMenuImageViewLastImage:"] = [this](QAction*)
    {
        // Frames count from 0, so a series of 120 goes to frame 119. The test for an empty series
        // keeps 0 - 1 from being asked for.
        if (CDicomSeries* pSeries = activeDicomSeries(); pSeries != nullptr && pSeries->GetFrameCount() > 0)
            setActiveFrameOfSeries(static_cast<int>(pSeries->GetFrameCount()) - 1, pSeries);
    };
    for (const char* name : {"onMenuImageViewFirstImage:", "onMenuImageViewPreviousImage:", "onMenuImageViewNextImage:",
                             "onMenuImageViewLastImage:"})
        m_validators[name] = hasActive;
    m_actions["onMenuWindowViewSeries:"] = [this](QAction*) { showTab(0); };
    m_actions["onMenuWindowViewFrames:"] = [this](QAction*) { showTab(1); };
    m_actions["onMenuWindowViewMPR:"] = [this](QAction*) { showTab(2); };
    m_actions["onMenuWindowDatabaseNetwork:"] = [this](QAction*)
    {
        secondWindow->show();
        secondWindow->raise();
        secondWindow->activateWindow();
    };
    m_actions["onMenuWindowViewDatabase:"] = [this](QAction*)
    {
        secondWindow->show();
        secondWindow->raise();
        secondWindow->activateWindow();
        secondWindow->showDatabaseView();
    };
    for (const auto& [name, codes] : ToolCommands())
    {
        const int nTool = codes.second;
        m_actions[name] = [this, nTool](QAction*) { setTool(nTool); };
        m_validators[name] = [nTool](QAction* item)
        {
            // Besides answering, the validator sets the check mark, so it is right each time the
            // item is validated. The same holds for the switches below.
            item->setChecked(NSTool::getTool() == nTool);
            return true;
        };
    }
    // The four apply-to-range switches.
    const struct
    {
        const char* action;
        bool (*get)();
        void (*set)(bool);
    } ranges[] = {
        {"onMenuEditApplyToFrameRangeProcessingActions:", GetApplyProcessingToRange, SetApplyProcessingToRange},
        {"onMenuEditApplyToFrameRangeSelectionActions:", GetApplySelectionToRange, SetApplySelectionToRange},
        {"onMenuEditApplyToFrameRangeAnnotationActions:", GetApplyAnnotationsToRange, SetApplyAnnotationsToRange},
        {"onMenuEditApplyToFrameRangeZoomActions:", GetApplyZoomToRange, SetApplyZoomToRange},
    };
    for (const auto& range : ranges)
    {
        // The function pointers are copied because the table is local to this method, while the
        // lambdas are called long after it has returned.
        auto get = range.get;
        auto set = range.set;
        m_actions[range.action] = [get, set](QAction*) { set(!get()); };
        m_validators[range.action] = [get](QAction* item)
        {
            item->setChecked(get());
            return true;
        };
    }
    // The View menu's display switches.
    const struct
    {
        const char* action;
        bool* flag;
        bool (*get)();
    } switches[] = {
        {"onMenuViewAnnotations:", &bViewAnnotations, GetViewAnnotations},
        {"onMenuViewKeptSelections:", &bViewKeptSelections, GetViewKeptSelections},
        {"onMenuViewRegionsOfInterest:", &bViewRegionsOfInterest, GetViewRegionsOfInterest},
        {"onMenuViewOverlays:", &bViewOverlays, GetViewOverlays},
    };
    for (const auto& each : switches)
    {
        bool* flag = each.flag;
        auto get = each.get;
        m_actions[each.action] = [this, flag](QAction*)
        {
            *flag = !*flag;
            redrawViews();
        };
        m_validators[each.action] = [get](QAction* item)
        {
            item->setChecked(get());
            return true;
        };
    }
    RegisterSelectionCommands(*this);
    RegisterDiscCommands(*this);
    RegisterUtilityCommands(*this);
    RegisterPrintCommands(*this);
    RegisterEditViewCommands(*this);
    RegisterImageCommands(*this);
    RegisterSaveFrameCommands(*this);
    RegisterCineCommands(*this);
    RegisterFileCommands(*this);
    RegisterExportCommands(*this);
    RegisterMPRExportCommands(*this);
    RegisterNewDICOMDIRCommand(*this);
    RegisterFilterCommands(*this);
    RegisterDialogCommands(*this);
    RegisterOptionCommands(*this);
    RegisterBatchCommands(*this);
    RegisterWindowCommands(*this);
    RegisterHeaderCommands(*this);
    RegisterHexDictionaryCommands(*this);
    RegisterMainControlCommands(*this);
    RegisterDatabaseCommands(*this);
    RegisterDICOMDIRCommands(*this);
    RegisterNetworkCommands(*this);
    RegisterNetworkSendCommands(*this);
}

// Adds a command or replaces one. When no validator is given, one left from an earlier
// registration is removed, as it would otherwise go on deciding about the new command.
void AppDelegate::addAction(const std::string& action, Action perform, ActionValidator validate)
{
    m_actions[action] = std::move(perform);
    if (validate)
        m_validators[action] = std::move(validate);
    else
        m_validators.erase(action);
}

bool AppDelegate::hasAction(const std::string& action) const
{
    return m_actions.count(action) != 0;
}

// Two rules have to agree. The rule by tag may have no opinion, and neither that nor a yes is
// final: the command's own validator still decides. Validators may set the item's check mark, so
// the item must not be null.
bool AppDelegate::validateMenuItem(QAction* item)
{
    // The tag's rule first; a command's own validator may still disable it.
    const std::optional<bool> byTag = CommandValidation::validateMenuItem(*this, item);
    if (byTag.has_value() && !*byTag)
        return false;
    auto it = m_validators.find(MainMenu::ActionOf(item));
    return it == m_validators.end() || it->second(item);
}

// False means that the command is unknown or disabled just now, true that it was run. Without a
// sender the menu item of that name is looked up, so code that calls a command obeys the same
// rules as a click. If there is no such item, the command runs unvalidated and gets a null item.
bool AppDelegate::performAction(const std::string& action, QAction* sender)
{
    auto it = m_actions.find(action);
    if (it == m_actions.end())
        return false;
    QAction* item = sender != nullptr ? sender : (m_pMainMenu ? m_pMainMenu->ItemWithAction(action) : nullptr);
    // A shortcut reaches an item without the menu being shown: validate it here.
    if (item != nullptr && !validateMenuItem(item))
        return false;
    it->second(item);
    // A command may change what others allow, so the buttons are checked again after each one.
    validateToolbar();
    return true;
}

void AppDelegate::validateToolbar()
{
    if (m_pMainToolbar != nullptr && !m_bTerminated)
        m_pMainToolbar->validate();
}

// The tool is set once for the whole program, then each of the three image views is told, the
// hidden ones too, so that a later change of tab needs no catching up.
void AppDelegate::setTool(int nTool)
{
    NSTool::setTool(nTool);
    viewFrames->onToolChanged();
    viewSeries->onToolChanged();
    viewMPR->onToolChanged();
    validateToolbar();
}

void AppDelegate::showTab(int nTab)
{
    mainWindow->segmentedControl->setCurrentIndex(nTab);
    onTabClick(mainWindow->segmentedControl);
}

// Shared by a click on the bar and by showTab. The array follows the numbers of the tabs: 0
// series, 1 frames, 2 MPR. The 3D view has no place in it and is hidden with each switch.
void AppDelegate::onTabClick(QObject* sender)
{
    auto* control = qobject_cast<QTabBar*>(sender);
    if (control == nullptr)
        return;
    selectedTab = control->currentIndex();
    QWidget* views[] = {viewSeries, viewFrames, viewMPR};
    if (selectedTab >= 0 && selectedTab <= 2)
    {
        for (int i = 0; i < 3; ++i)
            views[i]->setVisible(i == selectedTab);
        view3D->hide();
        views[selectedTab]->update();
    }
    // Has to come after the views were switched, because createCoronalAndSagittalSeries returns at
    // once while the MPR view is hidden.
    if (selectedTab == 2)
        createCoronalAndSagittalSeries(false);
    onSeriesChanged(false);
}

// The common refresh after a change of the active series, its content or the tab. It brings views,
// pane, slider, labels, LUT button and panels in line, and resets the controls when no series with
// frames is active. bRefit is passed on to the three image views.
void AppDelegate::onSeriesChanged(bool bRefit)
{
    onFrameChanged();
    viewMPR->onSeriesChanged(bRefit);
    viewSeries->onSeriesChanged(bRefit);
    viewFrames->onSeriesChanged(bRefit);
    redrawPane();
    CDicomSeries* pSeries = activeDicomSeries();
    // The contents panel is given a file set only when it differs from the one it has, so stepping
    // between series of one file set does not make it start over.
    if (panelDICOMDIRContents && panelDICOMDIRContents->getDICOMDIR() != (pSeries ? pSeries->GetDicomDir() : nullptr))
        panelDICOMDIRContents->setDICOMDIR(pSeries ? pSeries->GetDicomDir() : nullptr);
    const bool bHasLUT = pSeries != nullptr && pSeries->HasVOILUT();
    mainWindow->buttonEnableLUT->setEnabled(bHasLUT);
    mainWindow->buttonEnableLUT->setChecked(bHasLUT && pSeries->IsVOILUTEnabled());
    if (pSeries != nullptr && SeriesAccess::frameCountOf(pSeries) > 0)
    {
        const unsigned long nFrames = SeriesAccess::frameCountOf(pSeries);
        mainWindow->textFieldSeriesFrames->setText(QString("Series Frames: %1").arg(nFrames));
        mainWindow->textFieldStudyFrames->setText(QString("Study Frames: %1").arg(theDoc->getStudyFrames()));
        mainWindow->sliderFrame->setEnabled(true);
        SetTextColour(mainWindow->textFieldSlider, kSliderUsable);
        // The MPR view shows one volume: the slider stays inside the one of the active frame.
        if (viewMPR->isHidden())
            mainWindow->sliderFrame->setRange(0, static_cast<int>(nFrames) - 1);
        else
            mainWindow->sliderFrame->setRange(static_cast<int>(pSeries->GetVolumeStartFrame()),
                                              static_cast<int>(pSeries->GetVolumeEndFrame()));
        updateFrameSlider();
        mainWindow->menuPalettes->setEnabled(true);
    }
    else
    {
        // Disabled before the value is reset, because the slider's handler ignores changes only
        // while the slider is disabled.
        mainWindow->sliderFrame->setEnabled(false);
        mainWindow->sliderFrame->setValue(0);
        SetTextColour(mainWindow->textFieldSlider, kSliderGrey);
        mainWindow->buttonActiveFrame->setEnabled(false);
        mainWindow->buttonActiveFrame->setText("Active Frame:");
        mainWindow->textFieldSeriesFrames->setText("Series Frames:");
        mainWindow->textFieldStudyFrames->setText("Study Frames:");
        mainWindow->menuPalettes->setEnabled(false);
        mainWindow->menuPalettes->setCurrentIndex(0);
    }
    onWindowChanged(pSeries);
    onToleranceChanged(pSeries);
    validateToolbar();
}

void AppDelegate::updateWindowControls()
{
    if (panelLevelWindow)
        panelLevelWindow->updateWindowControls();
}

// The panels are created during applicationDidFinishLaunching, so this and the neighbouring
// methods test for null and do nothing before that. A null series is passed on to the panel.
void AppDelegate::onWindowChanged(CDicomSeries* pSeries)
{
    if (panelLevelWindow)
        panelLevelWindow->setSeries(pSeries);
}

void AppDelegate::onToleranceChanged(CDicomSeries* pSeries)
{
    if (panelSelectionTolerance)
        panelSelectionTolerance->setSeries(pSeries);
}

void AppDelegate::refreshPanels()
{
    if (panelLevelWindow)
        panelLevelWindow->initializeControls();
    if (panelSelectionTolerance)
        panelSelectionTolerance->initializeControls();
}

void AppDelegate::updateFrameSlider()
{
    CDicomSeries* pSeries = activeDicomSeries();
    if (pSeries == nullptr)
        return;
    const int nActive = SeriesAccess::activeFrameOf(pSeries);
    // setValue would otherwise reach the slider's handler, which calls setActiveFrame and would
    // turn this display update into a new step.
    const QSignalBlocker blocker(mainWindow->sliderFrame);
    mainWindow->sliderFrame->setValue(nActive);
    mainWindow->buttonActiveFrame->setEnabled(SeriesAccess::frameCountOf(pSeries) > 0);
    mainWindow->buttonActiveFrame->setText(QString("Active Frame: %1").arg(nActive));
}

// Scrolls the frames view just far enough to show the active frame, asks for the frames needed
// next and redraws. The view's timer is stopped on entry and started again at the end; with no
// active series it stays stopped.
void AppDelegate::onFrameChanged()
{
    viewFrames->stopTimer();
    CDicomSeries* pSeries = activeDicomSeries();
    if (pSeries == nullptr)
        return;
    const unsigned int a = static_cast<unsigned int>(SeriesAccess::activeFrameOf(pSeries));
    const unsigned int T = viewFrames->getTilesCount();
    const unsigned int F = viewFrames->getFirstVisibleFrame();
    const unsigned int n = static_cast<unsigned int>(SeriesAccess::frameCountOf(pSeries));
    unsigned int nFirst = F;
    // Take 4 tiles that start at frame 0. Frame 5 lies past the last tile, 3, so the first becomes
    // 5 - 3 = 2; frame 1 after that lies before the first tile and becomes the first itself. The
    // last of 20 frames, 19, gives 16. Testing for 0 first keeps a series without frames away from
    // n - 1, which would wrap round.
    if (a == 0)
        nFirst = 0;
    else if (a == n - 1)
        nFirst = a >= T - 1 ? a - (T - 1) : F;
    else if (a > F + T - 1)
        nFirst = a - (T - 1);
    else if (a < F)
        nFirst = a;
    if (nFirst != F)
        viewFrames->setFirstVisibleFrame(nFirst);
    // The shown frames and a few beyond decode ahead, so stepping finds them ready.
    if (DICOMSeries* series = theDoc->getSeries().get())
        series->requestFrames(viewFrames->getFirstVisibleFrame(), viewFrames->getFirstVisibleFrame() + T + 16);
    viewFrames->startTimer();
    redrawViews();
}

// The one place where stepping sets a frame: slider, commands and previous/next end here. A null
// series or a negative number is ignored. The views follow through onFrameChanged, which scrolls
// by the active series even when another one was stepped.
void AppDelegate::setActiveFrameOfSeries(int nFrame, CDicomSeries* pSeries)
{
    if (pSeries == nullptr || nFrame < 0)
        return;
    const bool bSynchronized = viewSeries->getSynchronizedSeriesFrames();
    pSeries->SetActiveFrame(static_cast<unsigned long>(nFrame));
    // Series cut alike step together, by absolute frame number.
    for (unsigned long i = 0; bSynchronized && i < theDoc->getSeriesCount(); ++i)
        if (CDicomSeries* pOther = theDoc->getSeries(i)->getDICOMSeries();
            pOther != nullptr && pOther != pSeries && pOther->HasTheSameOrientation(*pSeries))
            pOther->SetActiveFrame(static_cast<unsigned long>(nFrame));
    // The slider follows the stepped series, which is the MPR view's tile's when that steps.
    {
        // The slider's own handler leads back to this method, so its signals are held off while
        // the value is set.
        const QSignalBlocker blocker(mainWindow->sliderFrame);
        mainWindow->sliderFrame->setValue(pSeries->GetActiveFrame());
        mainWindow->buttonActiveFrame->setText(QString("Active Frame: %1").arg(pSeries->GetActiveFrame()));
    }
    onFrameChanged();
}

void AppDelegate::onSeriesPreviousImage(CDicomSeries* pSeries)
{
    if (pSeries == nullptr || pSeries->GetActiveFrame() <= 0)
        return;
    setActiveFrameOfSeries(pSeries->GetActiveFrame() - 1, pSeries);
}

// Stops at the end instead of starting over: on frame 119 of 120 the sum is 120, not below the
// count, and nothing happens. onSeriesPreviousImage stops at frame 0 in the same way.
void AppDelegate::onSeriesNextImage(CDicomSeries* pSeries)
{
    if (pSeries == nullptr || static_cast<unsigned long>(pSeries->GetActiveFrame() + 1) >= pSeries->GetFrameCount())
        return;
    setActiveFrameOfSeries(pSeries->GetActiveFrame() + 1, pSeries);
}

void AppDelegate::setActiveFrame(int nFrame)
{
    setActiveFrameOfSeries(nFrame, activeDicomSeries());
}

// Takes one of three ways. With the scout's tile active in the MPR view, only the scout changes;
// with synchronised windows, every open series that has data changes; otherwise only the active
// one does. The last two also refresh the frames and the level-window panel.
void AppDelegate::updateWindowCenter(int nCenter, int nWidth)
{
    std::shared_ptr<DICOMSeries> series = theDoc->getSeries();
    if (!series || series->getDICOMSeries() == nullptr)
        return;
    const bool bRange = GetApplyWindowToRange();
    // The MPR view's scout takes its own window.
    CDicomSeries* pScout = series->getDICOMSeries()->GetScoutSeries();
    if (!viewMPR->isHidden() && pScout != nullptr && viewMPR->getActiveTile() >= 0 &&
        viewMPR->getDicomSeriesOfTile(static_cast<unsigned int>(viewMPR->getActiveTile())) == pScout)
    {
        pScout->UpdateWindow(nCenter, nWidth, false, false);
        redrawViews();
        return;
    }
    // A series' reformatted planes show its window too.
    const auto update = [&](DICOMSeries& each)
    {
        each.updateWindow(nCenter, nWidth, bRange);
        // Either plane is null until it has been made, which happens when the MPR view first needs
        // it.
        for (CDicomSeries* pPlanes : {each.getDICOMSeries()->GetXZSeries(), each.getDICOMSeries()->GetYZSeries()})
            if (pPlanes != nullptr)
                pPlanes->UpdateWindow(nCenter, nWidth, bRange, false);
    };
    if (viewSeries->getSynchronizedSeriesLevelWindow())
    {
        for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
            if (theDoc->getSeries(i)->getDICOMSeries() != nullptr)
                update(*theDoc->getSeries(i));
    }
    else
        update(*series);
    onFrameChanged();
    updateWindowControls();
}

void AppDelegate::setDefaultWindow()
{
    if (CDicomSeries* pSeries = activeDicomSeries())
        updateWindowCenter(pSeries->GetDefaultCenter(), pSeries->GetDefaultWidth());
}

void AppDelegate::loadSeriesOfID(unsigned long long id)
{
    if (std::shared_ptr<DICOMSeries> series = theDoc->getSeriesOfID(id))
    {
        viewSeries->dropSeries(series.get(), false);
        activateSeries(series);
    }
}

// A series that already has a tile in the series view is left as it is. loadSeriesOfID makes no
// such test and also activates a series that is loaded.
void AppDelegate::loadSeries(const std::shared_ptr<DICOMSeries>& series)
{
    if (!series || viewSeries->getDicomSeriesTile(series->getDICOMSeries()) >= 0)
        return;
    viewSeries->dropSeries(series.get(), false);
    activateSeries(series);
}

// -1 means that the series has no tile; a null series or a series view not made yet gives the same
// answer.
int AppDelegate::getSeriesTile(const DICOMSeries* series) const
{
    return series != nullptr && viewSeries != nullptr ? viewSeries->getDicomSeriesTile(series->getDICOMSeries()) : -1;
}

// Works as a toggle: a series without a tile is loaded and activated, one with a tile is taken out
// of the series view but stays open in the document.
void AppDelegate::changeSeriesLoadState(const std::shared_ptr<DICOMSeries>& series)
{
    if (!series)
        return;
    if (getSeriesTile(series.get()) < 0)
    {
        loadSeries(series);
        return;
    }
    viewSeries->unloadSeries(series.get());
    onSeriesChanged(true);
}

// The drop can change which series is active, so this is asked afterwards. If it is the dropped
// one, activateSeries also takes the frames view back to its first frame; otherwise a refresh is
// enough.
void AppDelegate::dropOnPoint(int x, int y, const std::shared_ptr<DICOMSeries>& series)
{
    if (!series)
        return;
    viewSeries->dropOnPoint(x, y, series.get());
    if (theDoc->isTheActiveSeries(series.get()))
        activateSeries(series);
    else
        onSeriesChanged(true);
}

// Points the slider, the frame button and the panels at the series of the clicked tile, which can
// be a reformatted plane and not the active series. The slider's signals are held off because a
// new range can change its value, which would count as a step.
void AppDelegate::onMPRTileChanged()
{
    const int nTile = viewMPR->getActiveTile();
    CDicomSeries* pSeries = nTile >= 0 ? viewMPR->getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) : nullptr;
    if (pSeries == nullptr)
        return;
    const bool bFrames = pSeries->GetFrameCount() > 0;
    const QSignalBlocker blocker(mainWindow->sliderFrame);
    mainWindow->sliderFrame->setEnabled(bFrames);
    mainWindow->sliderFrame->setRange(static_cast<int>(pSeries->GetVolumeStartFrame()),
                                      static_cast<int>(pSeries->GetVolumeEndFrame()));
    mainWindow->sliderFrame->setValue(pSeries->GetActiveFrame());
    mainWindow->buttonActiveFrame->setEnabled(bFrames);
    mainWindow->buttonActiveFrame->setText(QString("Active Frame: %1").arg(pSeries->GetActiveFrame()));
    onFrameChanged();
    viewFrames->onSeriesChanged(false);
    // The panels work on the series of the clicked tile, a reformatted plane included.
    onWindowChanged(pSeries);
    onToleranceChanged(pSeries);
}

// Makes the planes only while the MPR view is shown, since nothing else here needs them sooner;
// onTabClick calls again when the tab is opened. With bRebuild false, planes that exist may be
// kept.
void AppDelegate::createCoronalAndSagittalSeries(bool bRebuild)
{
    std::shared_ptr<DICOMSeries> series = theDoc->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    if (viewMPR->isHidden() || pSeries == nullptr)
        return;
    // Comparing this pointer with the one after the call tells new planes from reused ones, as the
    // call's own result does not separate the two.
    const CDicomSeries* pBefore = pSeries->GetXZSeries();
    // Refitting is for planes that are new; a series whose planes stand keeps its zoom.
    if (NSViewMPR::prepareReformattedSeries(series.get(), bRebuild) && (bRebuild || pSeries->GetXZSeries() != pBefore))
        viewMPR->onSeriesChanged(true);
}

void AppDelegate::calculateTileSizes()
{
    viewFrames->calculateTileSizes(true);
}

void AppDelegate::calculateTileSizesAndScales(bool bRedraw)
{
    viewFrames->calculateTileSizesAndScales(bRedraw);
    viewSeries->calculateTileSizesAndScales(bRedraw);
    viewMPR->calculateTileSizesAndScales(bRedraw);
}

// The tabs show one image view at a time, so the loop stops at the first that is not hidden. A
// view hidden now paints itself when its tab is opened.
void AppDelegate::redrawViews()
{
    for (QWidget* view : {static_cast<QWidget*>(viewFrames), static_cast<QWidget*>(viewSeries),
                          static_cast<QWidget*>(viewMPR), static_cast<QWidget*>(view3D)})
        if (!view->isHidden())
        {
            view->update();
            break;
        }
    redrawPane();
}

void AppDelegate::redrawPane()
{
    viewPane->update();
}

// Stores the grid as the chosen one before applying it. onFrameChanged comes last because it works
// from the new number of tiles: going from 4 tiles to 1 with frame 3 active at the end of the row,
// the view has to scroll to frame 3.
void AppDelegate::setFramesLayout(unsigned int nRows, unsigned int nColumns)
{
    NSTilesLayout::storeChosenGrid(true, nRows, nColumns);
    viewFrames->setTilesLayoutWithRows(nRows, nColumns, 1);
    viewFrames->fitAllOnScreen();
    onFrameChanged();
}
