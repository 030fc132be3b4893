#include "AppDelegate.h"

#include "MainMenu.h"
#include "NSMainWindow.h"
#include "NSSecondWindow.h"
#include "SeriesAccess.h"
#include "ShellServices.h"
#include "views/NSView3D.h"
#include "views/NSViewFrames.h"
#include "views/NSViewPane.h"

#include "UserDefaults.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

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
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
AppDelegate* g_pSharedDelegate = nullptr;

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

AppDelegate::~AppDelegate()
{
    // The windows are top-level widgets without a parent: they go with the delegate.
    delete secondWindow;
    delete mainWindow;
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

void AppDelegate::awakeFromNib()
{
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
    connect(mainWindow->segmentedControl, &QTabBar::tabBarClicked, this,
            [this](int nIndex)
            {
                mainWindow->segmentedControl->setCurrentIndex(nIndex);
                onTabClick(mainWindow->segmentedControl);
            });
    viewFrames->awakeFromNib();

    g_nsApplication = "Vistrel";
    g_strApplicationName = "Vistrel (MacOS)";
    g_strApplicationVersion = "2.2.1";
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& files)
{
    m_pendingFiles = files;

    // First run: the stored switches the system expects.
    if (UserDefaults::GetInteger("Implementation").value_or(0) == 0)
        UserDefaults::SetInteger("Implementation", 1);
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

    const QUrl stored(QString::fromStdString(UserDefaults::GetString("Last Path URL").value_or("")));
    pathURL = stored.isLocalFile() ? stored.toLocalFile().toStdString() : std::string();
    if (!IsFolder(pathURL))
        pathURL = ShellServices::DocumentsFolder();

    selectedTab = 0;
    cineTool = cineDirection = 0;
    bShowHorizontalRuler = bShowVerticalRuler = bShowGrid = false;

    log("the selection tolerance, DICOMDIR contents and level/window panels are not available yet");
    LoadFrameRangeOptions();
    LoadOtherOptions();
    LoadAnnotationProperties();
    log("the annotation font panel is not available yet");
    if (GetUseExtDictionary() && !GetExtDictionaryFile().empty())
        g_clDicomDictionary.InitializeDictionary(GetExtDictionaryFile().c_str());

    mainWindow->showMaximized();
    secondWindow = new NSSecondWindow;
    log("the study database (DNL_InitDBase) is not available yet");
    log("the network node list is not available yet");
    log("the network timer is not available yet");
    secondWindow->show();
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();

    calculateTileSizesAndScales(true);
    mainWindow->menuPalettes->setCurrentIndex(0);
    mainWindow->menuPalettes->setEnabled(false);
    LoadMouseOptions();
    log("the default annotations are not available yet");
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
                if (mainWindow->sliderFrame->isEnabled())
                    setActiveFrame(nValue);
            });
    onSeriesChanged(false);
    // The series view is not built yet, so the frames tab shows the opened series.
    showTab(1);
    dropOpenedSeries();

    nClientAEPort = UserDefaults::GetInteger("Client Port").value_or(0);
    log("the DICOM network service (DNL_InitNetLib) is not available yet");
}

void AppDelegate::updateNetwork()
{
    strThisAETitle = UserDefaults::GetString("Client AE Title").value_or("");
    if (strThisAETitle.empty())
        strThisAETitle = "MERIDMAC1";
    nClientAEPort = UserDefaults::GetInteger("Client Port").value_or(0);
    log("the DICOM network service (DNL_InitNetLib) is not available yet");
}

void AppDelegate::dropOpenedSeries()
{
    if (!m_pendingFiles.isEmpty())
    {
        const QStringList files = m_pendingFiles;
        m_pendingFiles.clear();
        openPaths(files);
    }
    onSeriesChanged(true);
    viewPane->updateContents(viewThumbnail);
}

void AppDelegate::fillLevelWindowMenu()
{
    QMenu* menu = MainMenu::SubmenuTitled(m_pMainMenu->MenuTitled("Image"), "Level-Window");
    if (menu == nullptr || !g_arLevelWindows)
        return;
    for (size_t i = 0; i < g_arLevelWindows->size(); ++i)
    {
        const QString title = QString("%1. %2").arg(i + 1).arg(QString::fromStdString((*g_arLevelWindows)[i].title));
        const QString shortcut = i <= 8 ? QString("Ctrl+%1").arg(i + 1) : QString();
        m_pMainMenu->AddItem(menu, title, static_cast<int>(5091 + i), "onMenuImageLevelWindow:", shortcut);
    }
}

void AppDelegate::createFolders()
{
    const std::filesystem::path documents = ShellServices::DocumentsFolder();
    if (documents.empty())
        return;
    for (const std::filesystem::path& folder :
         {documents / "Merid Data", documents / "Merid Data" / "Dictionaries", documents / "Merid Data" / "Templates"})
    {
        std::error_code error;
        if (!std::filesystem::exists(folder, error))
            std::filesystem::create_directory(folder, error); // failures are ignored
    }
}

void AppDelegate::addPathToRemove(const std::string& path)
{
    vcPathToRemove.push_back(path);
}

void AppDelegate::addFileToDelete(const std::string& path)
{
    vcFilesToDelete.push_back(path);
}

void AppDelegate::windowWillClose()
{
    for (const std::string& path : vcFilesToDelete)
    {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            ::unlink(path.c_str());
    }
    vcFilesToDelete.clear();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_bTerminated)
        return;
    m_bTerminated = true;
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

CDicomSeries* AppDelegate::activeDicomSeries() const
{
    return nullptr;
}

void AppDelegate::openPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    log("opening series is not available yet: the series model is not built");
    ShellServices::ShowWarningMessage("The series could not be read!");
}

void AppDelegate::registerActions()
{
    m_actions["onMenuFileQuit:"] = [this](QAction*) { mainWindow->close(); };
    m_actions["onMenuWindowViewSeries:"] = [this](QAction*) { showTab(0); };
    m_actions["onMenuWindowViewFrames:"] = [this](QAction*) { showTab(1); };
    m_actions["onMenuWindowViewMPR:"] = [this](QAction*) { showTab(2); };
    m_actions["onMenuWindowDatabaseNetwork:"] = [this](QAction*)
    {
        secondWindow->show();
        secondWindow->raise();
        secondWindow->activateWindow();
    };
    for (const auto& [name, codes] : ToolCommands())
    {
        const int nTool = codes.second;
        m_actions[name] = [this, nTool](QAction*) { setTool(nTool); };
        m_validators[name] = [nTool](QAction* item)
        {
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
}

bool AppDelegate::hasAction(const std::string& action) const
{
    return m_actions.count(action) != 0;
}

bool AppDelegate::validateMenuItem(QAction* item)
{
    auto it = m_validators.find(MainMenu::ActionOf(item));
    return it == m_validators.end() || it->second(item);
}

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
    return true;
}

void AppDelegate::setTool(int nTool)
{
    NSTool::setTool(nTool);
    viewFrames->onToolChanged();
}

void AppDelegate::showTab(int nTab)
{
    mainWindow->segmentedControl->setCurrentIndex(nTab);
    onTabClick(mainWindow->segmentedControl);
}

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
    onSeriesChanged(false);
}

void AppDelegate::onSeriesChanged(bool bRefit)
{
    onFrameChanged();
    viewFrames->onSeriesChanged(bRefit);
    redrawPane();
    CDicomSeries* pSeries = activeDicomSeries();
    mainWindow->buttonEnableLUT->setEnabled(false);
    mainWindow->buttonEnableLUT->setChecked(false);
    if (pSeries != nullptr && SeriesAccess::frameCountOf(pSeries) > 0)
    {
        const unsigned long nFrames = SeriesAccess::frameCountOf(pSeries);
        mainWindow->textFieldSeriesFrames->setText(QString("Series Frames: %1").arg(nFrames));
        mainWindow->textFieldStudyFrames->setText(QString("Study Frames: %1").arg(nFrames));
        mainWindow->sliderFrame->setEnabled(true);
        SetTextColour(mainWindow->textFieldSlider, kSliderUsable);
        mainWindow->sliderFrame->setRange(0, static_cast<int>(nFrames) - 1);
        updateFrameSlider();
        mainWindow->menuPalettes->setEnabled(true);
    }
    else
    {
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
}

void AppDelegate::updateFrameSlider()
{
    CDicomSeries* pSeries = activeDicomSeries();
    if (pSeries == nullptr)
        return;
    const int nActive = SeriesAccess::activeFrameOf(pSeries);
    const QSignalBlocker blocker(mainWindow->sliderFrame);
    mainWindow->sliderFrame->setValue(nActive);
    mainWindow->buttonActiveFrame->setEnabled(SeriesAccess::frameCountOf(pSeries) > 0);
    mainWindow->buttonActiveFrame->setText(QString("Active Frame: %1").arg(nActive));
}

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
    viewFrames->startTimer();
    redrawViews();
}

void AppDelegate::setActiveFrame(int) {}

void AppDelegate::updateWindowCenter(int, int) {}

void AppDelegate::loadSeriesOfID(unsigned long long) {}

void AppDelegate::calculateTileSizesAndScales(bool bRedraw)
{
    viewFrames->calculateTileSizesAndScales(bRedraw);
}

void AppDelegate::redrawViews()
{
    for (QWidget* view : {static_cast<QWidget*>(viewFrames), viewSeries, viewMPR, static_cast<QWidget*>(view3D)})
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

void AppDelegate::setFramesLayout(unsigned int nRows, unsigned int nColumns)
{
    UserDefaults::SetInteger("FramesView User Defined", 0);
    UserDefaults::SetInteger("FramesView Rows", nRows);
    UserDefaults::SetInteger("FramesView Columns", nColumns);
    viewFrames->setTilesLayoutWithRows(nRows, nColumns, 1);
    viewFrames->fitAllOnScreen();
    onFrameChanged();
}
