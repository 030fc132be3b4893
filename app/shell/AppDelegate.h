#pragma once

// The application delegate: the hub of the viewer. It owns the document, the main and second
// windows with their views, and it is what every view and window reaches through the
// application. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDICOMDIRThread;
class FolderFiles;
class FolderReading;
class CommandProgress;
class CDicomDir;
class CDicomFile;
class CRect;
class CDicomSeries;
class DICOMDocument;
class DICOMSeries;
class MainMenu;
class MainToolbar;
class NSAnnotationFontSetup;
class NSDICOMDIRContents;
class NSLevelWindowPanel;
class NSMainWindow;
class NSSelectionTolerance;
class NSSecondWindow;
class NSView3D;
class NSViewDatabase;
class NSViewNetwork;
class MCTransferredSeries;
class NSViewFrames;
class NSViewMPR;
class NSViewSeries;
class NSViewPane;
class QAction;
class QScrollArea;
class QTimer;
class QWidget;

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The shared application's delegate; null before one exists.
    static AppDelegate* shared();

    // Interface loaded: the windows, views and menus exist; the document and options are made.
    void awakeFromNib();
    // Launching finished; files are the paths the program was started with.
    void applicationDidFinishLaunching(const QStringList& files = {});
    void applicationWillTerminate();
    // The main window closes (forwarded once by its controller).
    void windowWillClose();

    void updateNetwork();
    // The listener port: the low 32 bits of "Client Port", or the default when they are 0.
    unsigned int listenerPort() const;
    // 11112; tests set 0, so that no test process listens on a fixed port.
    static unsigned int m_nDefaultListenerPort;
    void dropOpenedSeries();
    void fillLevelWindowMenu();
    void createFolders();
    void addPathToRemove(const std::string& path);
    void addFileToDelete(const std::string& path);

    // Commands: the menu items' actions by name ("onMenuFileOpenFile:").
    bool hasAction(const std::string& action) const;
    // Runs the action when its item validates; false when it did not run.
    bool performAction(const std::string& action, QAction* sender = nullptr);
    bool validateMenuItem(QAction* item);
    MainMenu* mainMenu() const { return m_pMainMenu; }
    MainToolbar* mainToolbar() const { return m_pMainToolbar; }
    // The toolbar's items follow the viewer's state (enabled, current tool, switches).
    void validateToolbar();
    // Adds (or replaces) a command: what it does and, optionally, when its item is enabled
    // (and ticked). Command groups in app/commands register theirs through this.
    using Action = std::function<void(QAction*)>;
    using ActionValidator = std::function<bool(QAction*)>;
    void addAction(const std::string& action, Action perform, ActionValidator validate = {});

    // Opening series (files and folders as a file manager passes them). A folder opens every
    // series in it, a file named DICOMDIR every series of its file set; the last path given is
    // the one shown. Every series is complete when it returns (scripts and tests rely on it).
    void openPaths(const QStringList& paths);
    // The command line's and a drop's opening: the same series, the same one shown, but the
    // window answers while they come in. Each folder's files are read once, on the pool, from
    // start-up on (FolderReading), and finished under a progress window; then the series of every
    // folder fill with those files through the file set loader under a progress window whose
    // Cancel keeps the files put in so far, and the shown series' first image shows as soon as
    // its file is in. Plain files and DICOMDIR files open as openPaths does (several
    // plain files under a progress window). Returns while the folders' series still fill:
    // isDicomDirLoadRunning says when they are complete. While a load runs it is openPaths.
    void startOpeningPaths(const QStringList& paths);
    std::shared_ptr<DICOMSeries> openFile(const std::string& path);
    // Every series of a folder's DICOM files, through an in-memory file set; null when the
    // password prompt for its protected files was cancelled. Protected files the password does
    // not open are left out and kept for tellUnreadFiles. step is asked before each file is
    // read (files read, their count); false ends the reading there.
    using WorkStep = std::function<bool(unsigned long nDone, unsigned long nCount)>;
    CDicomDir* createDICOMDIRFromPath(const std::string& folder, const WorkStep& step = {});
    // After a folder opening: one warning naming the files that could not be opened, if any.
    void tellUnreadFiles();
    // Reads a DICOMDIR file and asks for the password of its protected series; null after its
    // alert when it cannot be read, or when the password prompt was cancelled.
    CDicomDir* readDICOMDIR(const std::string& path);
    // Opens each series of the file set; the first lands in the view when none is active. step
    // is asked before each series (series opened, their count); false ends the opening there.
    void openAllSeriesOf(CDicomDir* pDir, const WorkStep& step = {});
    // The file set loader: shows the frames tab and opens every series of the file set one after
    // another, the window updating between them, and returns. A progress window beside the viewer
    // counts the files ("Loading file k from N"); its Cancel keeps the files put in before it and
    // says so. While it runs the opening commands, Close, Close All and Revert are disabled;
    // stopDicomDirLoads ends it before its next series.
    void openAllSeriesInDICOMDIR(CDicomDir* pDir);
    // Puts every series of the file sets into the document, empty, and starts the loader. The
    // first series of pShownDir becomes active once its first image exists (none when null);
    // bProgress: the load counts its files in a progress window with Cancel.
    // pKept: files read before, which their series take rather than read again.
    // pFirst: a folder's first series, shown with its first file while the folder was read; the
    // load fills that series with the rest of its files instead of making it anew.
    // take, when given, chooses the series by their positions in the file set; the others stay
    // out.
    struct ShownFirst
    {
        CDicomDir* pDir = nullptr;
        std::shared_ptr<DICOMSeries> series;
        std::string strPath; // the file it holds
    };
    using SeriesChoice = std::function<bool(unsigned long p, unsigned long s, unsigned long se)>;
    void startDicomDirLoad(const std::vector<CDicomDir*>& dirs, CDicomDir* pShownDir, bool bProgress,
                           FolderFiles* pKept = nullptr, const ShownFirst* pFirst = nullptr,
                           const SeriesChoice& take = {});
    // The loader over the file set's series (those take chooses), file by file under its progress
    // window with Cancel ("Loading file k from N"), returning once they are complete; a cancel
    // keeps the files put in before it and says so. A localizer open from elsewhere becomes the
    // scout of a new series that has none.
    void loadDicomDirSeries(CDicomDir* pDir, CDicomDir* pShownDir, const SeriesChoice& take = {});
    bool isDicomDirLoadRunning() const;
    // Stops the loads before their next file and waits for them (at quitting).
    void stopDicomDirLoads();
    // One tick of the loader: appends what has been read, makes the thumbnails of series whose
    // first image exists, drops series 0 into the view once it has one, and gives the opening
    // items back when the last series is complete.
    void openDICOMDIRTimer();
    // Opens one series of the file set (the pickers' choice); null when it cannot be opened.
    std::shared_ptr<DICOMSeries> openSeriesOfDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                                      unsigned long se);
    // The openings of the file set pickers and the contents panel (app/browsers/DICOMDIROpening.cpp): the chosen
    // series of a study in ascending order, or every series of a study, through loadDicomDirSeries (the first lands
    // in a tile when none is active); one series, activated (or loaded into the series view) when it is open already.
    void openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                const std::vector<unsigned long>& series);
    void openStudyFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s);
    void openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s, unsigned long r);
    DICOMDocument* getDocument() const { return theDoc.get(); }
    // The database tab's file set: the frames view is shown and every series opened.
    void openDatabaseDICOMDIR(CDicomDir* pDir);
    void setDatabaseView(NSViewDatabase* pView) { viewDatabase = pView; }
    NSViewDatabase* getDatabaseView() const { return viewDatabase; }
    void setDBHasResults(bool bFlag) { bDBHasResults = bFlag; }
    void setDBHasSelectedResults(bool bFlag) { bDBHasSelectedResults = bFlag; }
    bool getDBHasSelectedResults() const { return bDBHasSelectedResults; }
    void setNetworkView(NSViewNetwork* pView) { viewNetwork = pView; }
    NSViewNetwork* getNetworkView() const { return viewNetwork; }
    void setNetworkHasSelectedResults(bool bFlag) { bNetworkHasSelectedResults = bFlag; }
    // Opens the received series marked for opening (app/browsers/NetworkTransfers.cpp).
    void openTransferredSeries(const std::vector<std::vector<MCTransferredSeries>>& vcTransferred);

    // Views and series.
    void onSeriesChanged(bool bRefit);
    void onFrameChanged();
    void updateFrameSlider();
    void setActiveFrame(int nFrame);
    void setActiveFrameOfSeries(int nFrame, CDicomSeries* pSeries);
    void onSeriesPreviousImage(CDicomSeries* pSeries);
    void onSeriesNextImage(CDicomSeries* pSeries);
    void setDefaultWindow();
    void activateSeries(const std::shared_ptr<DICOMSeries>& series);
    void closeSeries(const std::shared_ptr<DICOMSeries>& series);
    void updateWindowCenter(int nCenter, int nWidth);
    void loadSeriesOfID(unsigned long long id);
    // Series-view loading: into the tile under a view point, or into the first free tile.
    void dropOnPoint(int x, int y, const std::shared_ptr<DICOMSeries>& series);
    void loadSeries(const std::shared_ptr<DICOMSeries>& series);
    // The series-view tile showing the series, -1 when none.
    int getSeriesTile(const DICOMSeries* series) const;
    // The pane's load box: a series shown in a tile leaves the series view, another one enters it.
    void changeSeriesLoadState(const std::shared_ptr<DICOMSeries>& series);
    // The MPR view made another tile active: the slider follows that tile's series.
    void onMPRTileChanged();
    // With the MPR tab shown, builds the active series' coronal and sagittal series when missing.
    void createCoronalAndSagittalSeries(bool bRebuild);
    // The crop tool's click: the series is cut to the rectangle (image pixels), its planes rebuilt.
    // False, with an alert, when the series refuses it.
    bool cropToRectangle(CDicomSeries* pSeries, const CRect& rect);
    void calculateTileSizesAndScales(bool bRedraw);
    void calculateTileSizes();
    void redrawViews();
    // Edits the header the files share (pixel data aside) and writes the edits into each;
    // true when the person confirmed. Defined with the header commands.
    bool editDicomFiles(const std::vector<CDicomFile*>& files);
    void redrawPane();
    void onTabClick(QObject* sender);
    void setFramesLayout(unsigned int nRows, unsigned int nColumns);
    CDicomSeries* activeDicomSeries() const;
    // The non-modal panels, made at start-up; null before.
    NSLevelWindowPanel* getLevelWindowPanel() const { return panelLevelWindow.get(); }
    NSSelectionTolerance* getSelectionTolerancePanel() const { return panelSelectionTolerance.get(); }
    NSAnnotationFontSetup* getAnnotationFontSetupPanel() const { return panelAnnotationFontSetup.get(); }
    NSDICOMDIRContents* getDICOMDIRContentsPanel() const { return panelDICOMDIRContents.get(); }
    // The window/level panel re-reads the active series' window.
    void updateWindowControls();
    // The series a panel works on (a tile of the MPR view was chosen).
    void onWindowChanged(CDicomSeries* pSeries);
    void onToleranceChanged(CDicomSeries* pSeries);
    // Both panels fill their controls again from their series (it was read again).
    void refreshPanels();

    // Accessors.
    long long getSelectedTab() const { return selectedTab; }
    NSMainWindow* getMainWindow() const { return mainWindow; }
    QWidget* getSecondWindow() const;
    NSSecondWindow* getSecondWindowController() const { return secondWindow; }
    NSViewFrames* getFramesView() const { return viewFrames; }
    NSViewSeries* getSeriesView() const { return viewSeries; }
    NSViewMPR* getMPRView() const { return viewMPR; }
    NSView3D* get3DView() const { return view3D; }
    QScrollArea* getThumbnailView() const { return viewThumbnail; }
    NSViewPane* getPane() const { return viewPane; }
    bool getShowHorizontalRuler() const { return bShowHorizontalRuler; }
    bool getShowVerticalRuler() const { return bShowVerticalRuler; }
    bool getShowGrid() const { return bShowGrid; }
    void setShowRulers(bool bHorizontal, bool bVertical)
    {
        bShowHorizontalRuler = bHorizontal;
        bShowVerticalRuler = bVertical;
    }
    void setShowGrid(bool bShow) { bShowGrid = bShow; }
    const std::string& getPathURL() const { return pathURL; }
    void setPathURL(const std::string& path) { pathURL = path; }
    // What start-up and shut-down wrote to the log, in order.
    const std::vector<std::string>& logLines() const { return m_vLog; }

private:
    void log(const std::string& text);
    // VISTREL_SCREENSHOT=<prefix>: once the tiles show their frames, the screen is written to
    // <prefix>.png, the document and tile geometry to <prefix>.txt, and the program ends. It
    // lets a test outside the process look at the real window without guessing when it is
    // ready.
    void screenshotWhenShown();
    bool m_bScreenshotTaken = false;
    std::vector<std::string> m_vUnreadFiles;
    std::unique_ptr<CDICOMDIRThread> m_pDicomDirLoader;
    QTimer* m_pDicomDirTimer = nullptr;
    std::weak_ptr<DICOMSeries> m_loadShown;
    // Ticks left in which the load waits for the view to draw the shown series' first image.
    static constexpr int kFirstImageTicks = 10;
    int m_nFirstImageTicks = 0;
    std::unique_ptr<CommandProgress> m_pLoadProgress;
    // A folder's files read under a progress window and kept for its series; null when nothing
    // is to be opened (the password prompt or Cancel, which sets bCancelled). With pFirst, the
    // folder's first series is put into the document and shown with its first file as soon as
    // that file is read (pFirst says which); it goes again when nothing is opened.
    CDicomDir* readFolderUnderProgress(const std::string& folder, FolderFiles& kept, bool& bCancelled,
                                       ShownFirst* pFirst = nullptr);
    // The folders given at start, read while the program starts, until the opening takes them.
    std::vector<std::unique_ptr<FolderReading>> m_vFolderReads;
    // Tiles repaint when a frame of the series has decoded.
    void watchSeries(const std::shared_ptr<DICOMSeries>& series);
    void registerActions();
    void setTool(int nTool);
    void showTab(int nTab);

    // After an opening: the series becomes active when none is (or always, for a single file).
    void showOpenedSeries(const std::shared_ptr<DICOMSeries>& series, bool bAlways);

    std::unique_ptr<DICOMDocument> theDoc;
    std::string strThisAETitle;
    long long nClientAEPort = 0;
    std::string pathURL;
    long long selectedTab = 0;
    std::vector<std::string> vcPathToRemove;
    NSSecondWindow* secondWindow = nullptr;
    bool bShowHorizontalRuler = false;
    bool bShowVerticalRuler = false;
    bool bShowGrid = false;
    NSViewFrames* viewFrames = nullptr;
    NSViewSeries* viewSeries = nullptr;
    NSViewMPR* viewMPR = nullptr;
    NSView3D* view3D = nullptr;
    QScrollArea* viewThumbnail = nullptr;
    NSViewPane* viewPane = nullptr;
    NSViewDatabase* viewDatabase = nullptr;
    bool bDBHasResults = false;
    bool bDBHasSelectedResults = false;
    bool bNetworkHasSelectedResults = false;
    NSViewNetwork* viewNetwork = nullptr;
    int cineTool = 0;
    int cineDirection = 0;
    std::vector<std::string> vcFilesToDelete;
    NSMainWindow* mainWindow = nullptr;
    std::unique_ptr<NSSelectionTolerance> panelSelectionTolerance;
    std::unique_ptr<NSLevelWindowPanel> panelLevelWindow;
    std::unique_ptr<NSAnnotationFontSetup> panelAnnotationFontSetup;
    std::unique_ptr<NSDICOMDIRContents> panelDICOMDIRContents;

    MainMenu* m_pMainMenu = nullptr;
    MainToolbar* m_pMainToolbar = nullptr;
    std::map<std::string, std::function<void(QAction*)>> m_actions;
    std::map<std::string, std::function<bool(QAction*)>> m_validators;
    std::vector<std::string> m_vLog;
    QStringList m_pendingFiles;
    bool m_bTerminated = false;
};
