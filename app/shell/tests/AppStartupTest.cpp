/*
 * Runs the real application inside the test process and checks its windows, menus, toolbars,
 * settings, listener and shutdown. The AppStartup fixture gives each test a temporary home and
 * settings file and a script that answers alerts. A test stores its settings first, calls Launch,
 * which goes through the delegate's startup calls in main's order, and acts through commands, menu
 * items or toolbar buttons. Quit then closes the main window and ends the delegate's work.
 * Process-wide values such as the network limits and the locale outlive the fixture, so tests that
 * change them set them again at their end.
 */
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/MainToolbar.h"
#include "shell/NSMainWindow.h"
#include "shell/NSSecondWindow.h"
#include "shell/ProcessLocale.h"
#include "shell/ProgramEnd.h"
#include "PlatformInteraction.h"
#include "views/NSViewFrames.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"

#include "Dispatch.h"
#include "UserDefaults.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomDir.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "ui/common/NSTool.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QToolBar>
#include <QThread>
#include <QUrl>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

namespace fs = std::filesystem;

namespace
{
// Threads of the process other than Qt's own event-dispatcher helpers, by name.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    // Linux lists each thread of the process as an entry here, the main thread included.
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
    {
        std::string name;
        // A thread that ends between the listing and this read leaves an empty name.
        std::getline(std::ifstream(entry.path() / "comm"), name);
        names.push_back(name);
    }
    // Sorted, so that two lists compare equal whatever order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
}

// A private home with its own settings file, so that each test starts as a first run.
class AppStartup : public testing::Test
{
protected:
    // Stands in for the person at the screen: it holds prepared answers and records the alerts
    // shown.
    std::unique_ptr<ScriptedInteraction> m_script;
    void SetUp() override
    {
        m_folder = std::make_unique<testsupport::TempFolder>("vistrel-shell");
        m_home = m_folder->Path();
        fs::create_directories(m_home / "Documents");
        ::setenv("HOME", m_home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (m_home / "Documents").c_str(), 1);
        // The settings file and the home must be in place before Launch, because startup already
        // reads and writes both.
        UserDefaults::SetFilePath((m_home / "settings.json").string());
        m_script = std::make_unique<ScriptedInteraction>();
    }

    void TearDown() override
    {
        // The application goes first, while its script, its settings file and its folder still
        // exist.
        m_delegate.reset();
        m_script.reset();
        UserDefaults::SetFilePath("");
        m_folder.reset();
    }

    // Follows the order of calls in main. One round of processEvents takes the place of the event
    // loop, so that pending show and paint events are handled before the test looks.
    AppDelegate& Launch(const QStringList& files = {})
    {
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->awakeFromNib();
        m_delegate->applicationDidFinishLaunching(files);
        QApplication::processEvents();
        return *m_delegate;
    }

    // Does what a user's quit does in main: the window closes, then the delegate is told to
    // finish. The delegate itself lives on until TearDown, so a test can still examine what is
    // left behind.
    void Quit()
    {
        m_delegate->getMainWindow()->close();
        QApplication::processEvents();
        m_delegate->applicationWillTerminate();
    }

    std::unique_ptr<testsupport::TempFolder> m_folder;
    // Points into m_folder and is valid only as long as that lives.
    fs::path m_home;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(AppStartup, FirstRunWritesDefaultsAndFolders)
{
    AppDelegate& app = Launch();
    EXPECT_EQ(UserDefaults::GetInteger("Implementation"), 1);
    // A stored 2 goes with a switch that is on; StoredSwitchesAndPathAreKept stores 1 and finds
    // the switch off.
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per US File"), 2);
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per MG File"), 2);
    EXPECT_TRUE(CDicomDir::m_bOneSeriesPerUSFile);
    EXPECT_TRUE(CDicomDir::m_bOneSeriesPerMGFile);
    for (const char* folder : {"Merid Data", "Merid Data/Dictionaries", "Merid Data/Templates"})
        EXPECT_TRUE(fs::is_directory(m_home / "Documents" / folder)) << folder;
    EXPECT_EQ(app.getPathURL(), (m_home / "Documents").string());
    EXPECT_TRUE(app.getMainWindow()->isVisible());
    EXPECT_TRUE(app.getSecondWindow()->isVisible());
    // The series tab is the one shown first.
    EXPECT_EQ(app.getSelectedTab(), 0);
    // isHidden asks for each view's own state, whatever the state of the window around it.
    EXPECT_FALSE(app.getSeriesView()->isHidden());
    EXPECT_TRUE(app.getFramesView()->isHidden());
    EXPECT_TRUE(app.getMPRView()->isHidden());
    Quit();
    // Read after Quit, by which time the folder must have been stored, as a file URL and not as a
    // plain path.
    EXPECT_EQ(UserDefaults::GetString("Last Path URL"),
              QUrl::fromLocalFile(QString::fromStdString((m_home / "Documents").string())).toString().toStdString());
}

namespace
{
// A port on all interfaces that another program holds while this lives.
class HeldPort
{
public:
    HeldPort()
    {
        m_nSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        // The address is all zero apart from its family, so bind takes all interfaces and lets the
        // kernel choose a free port; getsockname then tells which one. If any step fails the port
        // stays 0.
        if (::bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_nSocket, 1) == 0 &&
            ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_nPort = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(m_nSocket); }
    // A copy would close the same descriptor a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    unsigned int Port() const { return m_nPort; }
    // Gives the port up, for a listener of ours to take.
    unsigned int Release()
    {
        ::close(m_nSocket);
        // Keeps the destructor from closing a descriptor number that may by then belong to
        // something else.
        m_nSocket = -1;
        return m_nPort;
    }

private:
    int m_nSocket = -1;
    unsigned int m_nPort = 0;
};
} // namespace

TEST_F(AppStartup, NetworkStartsOnTheClientPortAndEndsOnQuit)
{
    HeldPort free;
    // Holding a port and giving it up at once yields a number that was free a moment ago.
    const unsigned int nPort = free.Release();
    UserDefaults::SetInteger("Client Port", nPort);
    UserDefaults::SetString("Client AE Title", "");
    UserDefaults::SetInteger("Service Timeout", 3);
    Launch();
    EXPECT_TRUE(m_script->Alerts().empty());
    EXPECT_EQ(NetListenerPort(), nPort);
    // The check answers false while the port is taken, here by the application's own listener, and
    // true again once Quit has stopped it.
    EXPECT_FALSE(DNL_CheckListenerPort(nPort));
    EXPECT_STREQ(DNL_GetAETitle(), "MERIDMAC1");
    // The name of the network logs' folder and of their headers names the platform it runs on.
    EXPECT_STREQ(DNL_GetApplication(), "Vistrel (Linux)");
    // No maximum is stored in this test, so 2 is the default; the next test stores 4.
    EXPECT_EQ(g_nMaxJobs, 2u);
    // The stored timeout of 3 is not taken over as it is: 20 is expected in its place.
    EXPECT_EQ(g_nTimeOut, 20u);
    Quit();
    EXPECT_EQ(NetListenerPort(), 0u);
    EXPECT_TRUE(DNL_CheckListenerPort(nPort));
    // A global that the next test would otherwise inherit.
    g_nTimeOut = 60;
}

TEST_F(AppStartup, TakenListenerPortIsReportedAndTheRestRuns)
{
    // Held for the whole test, so the listener cannot bind to this port.
    HeldPort taken;
    UserDefaults::SetInteger("Client Port", taken.Port());
    UserDefaults::SetInteger("Maximum Connections", 4);
    // The answer has to be ready before Launch, because the alert comes up during startup.
    m_script->AnswerAlert(1000);
    AppDelegate& app = Launch();
    ASSERT_EQ(m_script->Alerts().size(), 1u);
    EXPECT_EQ(m_script->Alerts()[0].message, "The listener's port is in use");
    // Port 0 means that no listener runs. The failure must not stop the windows from opening.
    EXPECT_EQ(NetListenerPort(), 0u);
    EXPECT_TRUE(app.getMainWindow()->isVisible());
    Quit();
    // Undoes the 4 that this test's setting put into the global.
    g_nMaxJobs = 2;
}

TEST_F(AppStartup, StoredSwitchesAndPathAreKept)
{
    UserDefaults::SetInteger("One Series Per US File", 1);
    fs::create_directories(m_home / "studies");
    UserDefaults::SetString(
        "Last Path URL",
        QUrl::fromLocalFile(QString::fromStdString((m_home / "studies").string())).toString().toStdString());
    AppDelegate& app = Launch();
    // The user's stored 1 must win over the first-run default of 2 and must not be overwritten by
    // it.
    EXPECT_FALSE(CDicomDir::m_bOneSeriesPerUSFile);
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per US File"), 1);
    EXPECT_EQ(app.getPathURL(), (m_home / "studies").string());
    Quit();
}

TEST_F(AppStartup, AMissingLastPathFallsBackToDocuments)
{
    // A well-formed URL whose folder does not exist, so the fallback depends on the folder and not
    // on the parsing.
    UserDefaults::SetString("Last Path URL", "file:///no/such/folder");
    AppDelegate& app = Launch();
    EXPECT_EQ(app.getPathURL(), (m_home / "Documents").string());
    Quit();
}

TEST_F(AppStartup, MenusCarryTheirTags)
{
    AppDelegate& app = Launch();
    MainMenu* menu = app.mainMenu();
    ASSERT_NE(menu, nullptr);
    // The enabled states are those of an application with no study open: opening a file and
    // choosing a tool are possible, while closing, undoing and paging are not.
    const struct
    {
        int tag;
        const char* title;
        bool enabled;
    } items[] = {
        {1012, "Open File...", true}, {1020, "Close", false},       {2010, "Undo", false},
        {5012, "Next Image", false},  {9020, "Level-Window", true}, {2044, "Zoom Actions", true},
        {4070, "Overlays", true},     {10010, "Select All", false},
    };
    // Items get their enabled state when they are validated, so this has to come before the
    // checks.
    menu->ValidateAll();
    for (const auto& item : items)
    {
        QAction* action = menu->ItemWithTag(item.tag);
        ASSERT_NE(action, nullptr) << item.tag;
        EXPECT_EQ(action->text().toStdString(), item.title);
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.title;
    }
    for (const char* title :
         {"File", "Edit", "View", "Image", "Filter", "Movie", "Tools", "Selection", "Options", "Window", "Help"})
        EXPECT_NE(menu->MenuTitled(title), nullptr) << title;
    Quit();
}

TEST_F(AppStartup, LevelWindowPresetsGetTagsAndShortcuts)
{
    AppDelegate& app = Launch();
    QMenu* levelWindow = MainMenu::SubmenuTitled(app.mainMenu()->MenuTitled("Image"), "Level-Window");
    ASSERT_NE(levelWindow, nullptr);
    int nPresets = 0;
    for (QAction* action : levelWindow->actions())
    {
        const int tag = MainMenu::TagOf(action);
        // Other entries of the submenu carry lower tags or none and are passed over.
        if (tag < 5091)
            continue;
        // Presets are numbered without gaps: the third, with nPresets at 2, has tag 5093 and a
        // text that starts with "3. ".
        EXPECT_EQ(tag, 5091 + nPresets);
        EXPECT_TRUE(action->text().startsWith(QString("%1. ").arg(nPresets + 1)));
        // Only the first nine have a shortcut: nPresets of 8 is the ninth preset, and from 9 on
        // the shortcut must be empty.
        EXPECT_EQ(action->shortcut().isEmpty(), nPresets > 8) << nPresets;
        ++nPresets;
    }
    // Without this the test would pass on a submenu that has no presets at all.
    EXPECT_GT(nPresets, 0);
    Quit();
}

TEST_F(AppStartup, ToolCommandsSetTheCurrentTool)
{
    AppDelegate& app = Launch();
    EXPECT_TRUE(app.performAction("onMenuToolsLevelWindow:"));
    EXPECT_EQ(NSTool::getTool(), 3);
    QAction* item = app.mainMenu()->ItemWithTag(9020);
    // The check mark follows the current tool only after validation.
    app.mainMenu()->ValidateAll();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(app.performAction("onMenuToolsPanHand:"));
    EXPECT_EQ(NSTool::getTool(), 1);
    // A command that the delegate does not carry does not run.
    EXPECT_FALSE(app.performAction("onMenuToolsNotBuiltYet:"));
    Quit();
}

TEST_F(AppStartup, TileLayoutComesFromTheUserDefaults)
{
    // With the user-defined flag at 0 the plain rows and columns count: 2 by 3 gives 6 tiles. With
    // the flag at 1 the user's own numbers count instead: 0 by 4 gives 4, as a row count of 0 is
    // raised to 1, and the 3 by 3 beside it is ignored. Zero or negative numbers still leave one
    // tile.
    const struct
    {
        long long userDefined, userRows, userColumns, rows, columns;
        unsigned int tiles;
    } cases[] = {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 2, 3, 6}, {1, 0, 4, 3, 3, 4}, {1, 2, 2, 1, 1, 4}, {0, 0, 0, -5, 1, 1}};
    for (const auto& c : cases)
    {
        // Stored before Launch, since each case needs a fresh start to take up its layout.
        UserDefaults::SetInteger("FramesView User Defined", c.userDefined);
        UserDefaults::SetInteger("FramesView User Rows", c.userRows);
        UserDefaults::SetInteger("FramesView User Columns", c.userColumns);
        UserDefaults::SetInteger("FramesView Rows", c.rows);
        UserDefaults::SetInteger("FramesView Columns", c.columns);
        AppDelegate& app = Launch();
        EXPECT_EQ(app.getFramesView()->getTilesCount(), c.tiles) << c.rows << "x" << c.columns;
        Quit();
        // Launch builds the new delegate before its assignment drops the old one, so without this
        // reset two would exist at once.
        m_delegate.reset();
    }
}

namespace
{
// The item reached through the menu bar as a person opens it: menu, submenus, then the item.
QAction* ItemAt(MainMenu& menu, const std::vector<QString>& path)
{
    QMenu* current = menu.MenuTitled(path.front());
    // Only the names between the first and the last are submenus. For Image, View, Frames Window
    // the loop takes one step, to View; for Window, Database it takes none. The path must hold at
    // least one name.
    for (size_t i = 1; current != nullptr && i + 1 < path.size(); ++i)
        current = MainMenu::SubmenuTitled(current, path[i]);
    if (current == nullptr)
        return nullptr;
    // The text has to match exactly, trailing dots included.
    for (QAction* action : current->actions())
        if (action->text() == path.back())
            return action;
    return nullptr;
}
} // namespace

// The View, Image, File, Options and Window commands each have their item; without a series the
// series commands are disabled and the window commands bring up the tab they name.
TEST_F(AppStartup, MenusOfferTheViewOptionsAndWindowCommands)
{
    AppDelegate& app = Launch();
    MainMenu& menu = *app.mainMenu();
    const struct
    {
        std::vector<QString> path;
        const char* action;
        bool enabled;
    } items[] = {
        {{"View", "All Localizer Lines"}, "onMenuViewAllLocalizerLines:", false},
        {{"View", "Synchronize Field of View"}, "onMenuViewSynchronizeFieldOfView:", false},
        {{"Image", "View", "Frames Window"}, "onMenuImageViewFrameWindow:", true},
        {{"File", "Export MPR Planes as DICOM Files..."}, "onMenuMPRExportMPRPlanesAsDICOMFiles:", false},
        {{"Options", "Load External Dictionary..."}, "onMenuOptionsLoadExternalDictionary:", true},
        {{"Options", "Load Default Dictionary"}, "onMenuOptionsLoadDefaultDictionary:", true},
        {{"Window", "Database"}, "onMenuWindowViewDatabase:", true},
        {{"Window", "Network"}, "onMenuWindowViewNetwork:", true},
    };
    menu.ValidateAll();
    for (const auto& item : items)
    {
        QAction* action = ItemAt(menu, item.path);
        // Stops the test here, because the next lines use the pointer.
        ASSERT_NE(action, nullptr) << item.path.back().toStdString();
        EXPECT_EQ(MainMenu::ActionOf(action), item.action);
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.action;
    }

    // Triggering the item runs the command as a click would, without going through performAction
    // by name.
    ItemAt(menu, {"Image", "View", "Frames Window"})->trigger();
    EXPECT_EQ(app.getSelectedTab(), 1);
    NSSecondWindow& second = *app.getSecondWindowController();
    // Hidden first, so that the command has to bring up the window as well as choose the tab.
    second.hide();
    ItemAt(menu, {"Window", "Network"})->trigger();
    EXPECT_TRUE(second.isVisible());
    // isVisible is true only if the window around the view is shown too, so this covers both.
    EXPECT_TRUE(second.viewNetwork->isVisible());
    EXPECT_FALSE(second.viewDatabase->isVisible());
    second.hide();
    ItemAt(menu, {"Window", "Database"})->trigger();
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(second.viewDatabase->isVisible());
    EXPECT_FALSE(second.viewNetwork->isVisible());
    Quit();
}

TEST_F(AppStartup, ClosingTheSecondWindowClosesBoth)
{
    AppDelegate& app = Launch();
    // A registered file shows whether closing the windows also runs the cleanup.
    const fs::path temporary = m_home / "registered.tmp";
    std::ofstream(temporary) << "x";
    app.addFileToDelete(temporary.string());
    // Starts from the second window on purpose: its close event has to reach the main one, the
    // opposite way from Quit.
    app.getSecondWindow()->close();
    QApplication::processEvents();
    EXPECT_FALSE(app.getMainWindow()->isVisible());
    EXPECT_TRUE(app.getMainWindow()->isClosed);
    EXPECT_TRUE(app.getSecondWindowController()->isClosed);
    // The file must be gone already, before applicationWillTerminate is called below.
    EXPECT_FALSE(fs::exists(temporary));
    // Called directly and not through Quit, since the main window is closed by now.
    app.applicationWillTerminate();
}

namespace
{
// Looks through all toolbars of the window for a button with exactly this text; null when there is
// none.
QAction* ToolbarItem(QWidget* window, const QString& title)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->text() == title)
                return action;
    return nullptr;
}
} // namespace

// Every toolbar button of both windows shows a picture of its own with its text as tool tip; a
// switch shows by its picture whether it is on; a tile of the series view without an image shows
// the picture of no image. The pictures are SVG, drawn through Qt's SVG plugins.
TEST_F(AppStartup, ToolbarButtonsShowTheirPicturesAndSwitchesTheirState)
{
    AppDelegate& app = Launch();
    // One size and one pixel format for all icons, so that comparing two images compares their
    // pixels.
    const auto picture = [](const QIcon& icon)
    { return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32); };
    // True as soon as one pixel is not fully transparent. An icon that failed to load gives an
    // empty or clear image and so false.
    const auto drawn = [](const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    std::set<std::string> buttons;
    // Collected over both windows, so a picture used twice is found even if the two buttons are in
    // different windows.
    std::vector<QImage> pictures;
    for (QWidget* window : {static_cast<QWidget*>(app.getMainWindow()), app.getSecondWindow()})
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            for (QAction* action : bar->actions())
            {
                // Separators and embedded widgets, such as a combo box, have no picture to check.
                if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) != nullptr)
                    continue;
                const std::string text = action->text().toStdString();
                SCOPED_TRACE(text);
                buttons.insert(text);
                const QImage shown = picture(action->icon());
                EXPECT_TRUE(drawn(shown));
                EXPECT_EQ(action->toolTip(), action->text());
                EXPECT_TRUE(std::find(pictures.begin(), pictures.end(), shown) == pictures.end());
                pictures.push_back(shown);
            }
    // Names buttons that must have been met, so the loop above cannot pass by finding no toolbar.
    EXPECT_TRUE(buttons.count("Synchronized Frames") && buttons.count("Import CD/DVD") &&
                buttons.count("Database and Network"));

    QAction* sync = app.mainToolbar()->itemWithIdentifier("Synchronized Frames");
    ASSERT_NE(sync, nullptr);
    const QImage off = picture(QIcon(":/icons/frames-sync.svg"));
    const QImage on = picture(QIcon(":/icons/frames-sync-on.svg"));
    // If the two pictures were equal, the state checks below would prove nothing.
    ASSERT_NE(off, on);
    app.mainToolbar()->validate();
    EXPECT_EQ(picture(sync->icon()), off);
    // The switch starts off, so the first run of the command must show the on picture and the
    // second the off picture again.
    for (const QImage* expected : {&on, &off})
    {
        ASSERT_TRUE(app.performAction("onMenuViewSyncronizedSeriesFrames:"));
        // The picture changes when the toolbar is validated, not when the command runs.
        app.mainToolbar()->validate();
        EXPECT_EQ(picture(sync->icon()), *expected);
        EXPECT_EQ(sync->isChecked(), expected == &on);
        EXPECT_EQ(sync->toolTip(), "Synchronized Frames");
    }

    const QImage noImage = app.getSeriesView()->stopImage();
    EXPECT_FALSE(noImage.isNull());
    EXPECT_EQ(noImage.convertToFormat(QImage::Format_ARGB32),
              QImage(":/icons/no_image.svg").convertToFormat(QImage::Format_ARGB32));
    // The series view and the frames view must not share the same picture.
    EXPECT_NE(noImage.convertToFormat(QImage::Format_ARGB32),
              app.getFramesView()->stopImage().convertToFormat(QImage::Format_ARGB32));
    Quit();
}

TEST_F(AppStartup, ToolbarsBringTheOtherWindowAndRunTheDatabaseAndNetworkCommands)
{
    AppDelegate& app = Launch();
    struct Case
    {
        const char* button;
        const char* command;
    };
    const Case cases[] = {
        {"Import Folder", "onMenuDatabaseImportFolderToDatabase:"},
        {"Import DICOMDIR", "onMenuDatabaseImportDICOMDIRToDatabase:"},
        {"Import CD/DVD", "onMenuDatabaseImportCDToDatabase:"},
        {"Import Zip File", "onMenuDatabaseImportZipFileToDatabase:"},
        {"Add Folder", "onMenuDatabaseAddFolderToDatabase:"},
        {"Database Setup", "onMenuDatabaseDatabaseSetup:"},
        {"Network Setup", "onMenuNetworkSetup:"},
        {"Network Log", "onMenuViewNetworkReport:"},
    };
    std::vector<std::string> ran;
    for (const Case& c : cases)
    {
        // Asked before addAction below, which would itself make the answer true.
        EXPECT_TRUE(app.hasAction(c.command)) << c.command;
        const std::string command = c.command;
        // Replaces the real command by one that only notes its name, so no panel opens and no
        // import starts.
        app.addAction(command, [&ran, command](QAction*) { ran.push_back(command); });
    }
    for (const Case& c : cases)
    {
        QAction* item = ToolbarItem(app.getSecondWindow(), c.button);
        ASSERT_NE(item, nullptr) << c.button;
        item->trigger();
        // Reading back() of an empty list would be undefined, so the test stops here if the button
        // ran nothing.
        ASSERT_FALSE(ran.empty()) << c.button;
        EXPECT_EQ(ran.back(), c.command) << c.button;
    }
    // Eight buttons, eight entries: a button that ran its command twice would show here.
    EXPECT_EQ(ran.size(), std::size(cases));

    // Each window's button brings back the other one.
    app.getMainWindow()->hide();
    ASSERT_NE(ToolbarItem(app.getSecondWindow(), "Image Window"), nullptr);
    ToolbarItem(app.getSecondWindow(), "Image Window")->trigger();
    EXPECT_TRUE(app.getMainWindow()->isVisible());
    app.getSecondWindow()->hide();
    ASSERT_NE(ToolbarItem(app.getMainWindow(), "Database and Network"), nullptr);
    ToolbarItem(app.getMainWindow(), "Database and Network")->trigger();
    EXPECT_TRUE(app.getSecondWindow()->isVisible());
    Quit();
}

TEST_F(AppStartup, ShutDownRemovesRegisteredPathsAndThreads)
{
    // Earlier tests may have left pool threads: after the end only the main thread is left.
    std::string mainName;
    // This file holds the main thread's name, the only one expected at the end.
    std::getline(std::ifstream("/proc/self/comm"), mainName);
    const std::vector<std::string> before = {mainName};
    AppDelegate& app = Launch();
    const fs::path folder = m_home / "unzipped";
    // A folder with a file inside a subfolder, so that removing it has to go all the way down.
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "file.dcm") << "x";
    app.addPathToRemove(folder.string());
    // Work on the pool starts its threads; the end of the program stops them.
    DispatchGroup group;
    // An empty job is enough to make the pool start its threads; Wait returns when it has run.
    group.Async([] {});
    group.Wait();
    Quit();
    // Comes after Quit, as in main, so that nothing in the application still hands out work.
    EndThreads();
    EXPECT_FALSE(fs::exists(folder));
    // A stopped thread leaves the task list once the kernel has reaped it: a bounded look.
    for (int i = 0; i < 200 && ThreadNames() != before; ++i)
        QThread::msleep(10);
    // The loop above gives up after 200 rounds of 10 ms, about two seconds; this check then lists
    // any thread still there.
    EXPECT_EQ(ThreadNames(), before);
}

TEST_F(AppStartup, AnEmptyFramesViewShowsItsHeaderBar)
{
    AppDelegate& app = Launch();
    // The series tab is in front after startup, so the frames view has to be brought up first.
    ASSERT_TRUE(app.performAction("onMenuWindowViewFrames:", nullptr));
    NSViewFrames* view = app.getFramesView();
    ASSERT_FALSE(view->isHidden());
    // A fixed size, so that the points tested below lie in known parts of the view.
    view->resize(600, 400);
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const double ratio = shot.devicePixelRatio();
    // The points are in widget units while the image is in device pixels: at a ratio of 2, the
    // point 300, 12 is read at pixel 600, 24.
    auto at = [&](int x, int y) { return shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)); };
    EXPECT_EQ(at(300, 12).rgb(), QColor::fromRgbF(0.25, 0.5, 1.0).rgb()) << "header bar";
    EXPECT_EQ(at(300, 200).rgb(), QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3).rgb()) << "dark grey background";
    // Columns 1 and 2 are neighbours: the background ends and the tile border begins exactly
    // between them.
    EXPECT_EQ(at(1, 200).rgb(), QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3).rgb());
    EXPECT_EQ(at(2, 200).rgb(), QColor::fromRgbF(0.25, 0.5, 1.0).rgb()) << "tile border";
    Quit();
}

TEST(ProcessLocale, NumbersStayCFormattedInADecimalCommaLocale)
{
    // Copied into a string, since the calls below may overwrite what setlocale returned.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // setlocale answers null when the locale is not installed; going on would test nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locales-all provides de_DE.UTF-8";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5"); // the test can fail
    ResetLocaleExceptCType();
    std::snprintf(text, sizeof(text), "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // The character type has to survive the reset, as it decides how text bytes are read.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
    // The locale belongs to the whole process, so later tests need the old one back.
    std::setlocale(LC_ALL, saved.c_str());
}
} // namespace

// The viewer, empty at start, says how to open a study: text stands on its grey.
TEST_F(AppStartup, TheEmptyViewerSaysHowToOpenAStudy)
{
    AppDelegate& app = Launch();
    NSViewFrames& frames = *app.getFramesView();
    // The view need not be on screen: grab draws a hidden widget too.
    frames.resize(800, 600);
    const QImage shown = frames.grab().toImage();
    // The middle of the tile area, clear of the header bar and the tile borders.
    int light = 0;
    // For an image of 800 by 600 this covers rows 200 to 399 and columns 200 to 599. The grey
    // background, a third of full brightness or about 85, stays well below the limit of 200, so
    // only the light text is counted.
    for (int y = shown.height() / 3; y < shown.height() * 2 / 3; ++y)
        for (int x = shown.width() / 4; x < shown.width() * 3 / 4; ++x)
            light += qGray(shown.pixel(x, y)) > 200;
    // Asks for more than 200 bright pixels, so that a few stray ones do not pass for a hint.
    EXPECT_GT(light, 200) << "the empty viewer shows no hint";
    Quit();
}
