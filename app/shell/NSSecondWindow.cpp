/*
 * Builds the database and network window and keeps exactly one of its two views on show. The
 * constructor makes the toolbar, the tab bar and both views, selects the first tab through
 * windowDidLoad and only then sizes the window. A tab change, from a click or from
 * showDatabaseView and showNetworkView, ends in onTabClick, which swaps the views. The import and
 * setup buttons do no work here: they pass a command name to the application delegate. Closing
 * this window closes the main one too, with isClosed stopping the two from closing each other in
 * turn.
 */
#include "NSSecondWindow.h"

#include "MainToolbar.h"

#include "AppDelegate.h"
#include "NSMainWindow.h"
#include "browsers/NSViewDatabase.h"
#include "browsers/NSViewNetwork.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

NSSecondWindow::NSSecondWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle("Vistrel - Database and Network");
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    toolbar->setObjectName("secondWindowToolbar");
    // The order of this table is the order of the buttons. The title also picks the picture in
    // SetToolbarPicture, so a renamed button needs its picture to follow.
    const struct
    {
        const char* title;
        void (NSSecondWindow::*action)();
    } items[] = {
        {"Image Window", &NSSecondWindow::onToolbarImageWindow}, {"Import Folder", &NSSecondWindow::onImportFolder},
        {"Import DICOMDIR", &NSSecondWindow::onImportDICOMDIR},  {"Import CD/DVD", &NSSecondWindow::onImportCDRom},
        {"Import Zip File", &NSSecondWindow::onImportZipFile},   {"Add Folder", &NSSecondWindow::onAddFolder},
        {"Database Setup", &NSSecondWindow::onDatabaseSetup},    {"Network Setup", &NSSecondWindow::onNetworkSetup},
        {"Network Log", &NSSecondWindow::onNetworkLog},
    };
    for (const auto& item : items)
    {
        // The lambda holds its own copy of the member pointer, because the table is gone once the
        // constructor returns.
        auto action = item.action;
        QAction* button = toolbar->addAction(item.title, this, [this, action]() { (this->*action)(); });
        SetToolbarPicture(*button, item.title);
    }
    layout->addWidget(toolbar);
    segmentedControl = new QTabBar(this);
    segmentedControl->addTab("Database");
    segmentedControl->addTab("Network");
    layout->addWidget(segmentedControl);
    viewDatabase = new NSViewDatabase(this);
    viewNetwork = new NSViewNetwork(this);
    layout->addWidget(viewDatabase, 1);
    layout->addWidget(viewNetwork, 1);
    // Connected only now: QTabBar reports a change when its first tab is added, and onTabClick
    // would then use views that do not exist yet.
    connect(segmentedControl, &QTabBar::currentChanged, this, [this]() { onTabClick(segmentedControl); });
    windowDidLoad();
    const QScreen* pScreen = screen();
    resize(defaultSize(pScreen != nullptr ? pScreen->availableGeometry().size() : QSize(1280, 1024)));
}

QSize NSSecondWindow::defaultSize(const QSize& available) const
{
    // What the toolbar, the tab switcher and the margins take, then the larger of the tabs.
    const QMargins margins = layout()->contentsMargins();
    // A layout reports -1 when the style gives no single spacing; that must not shrink the sum.
    const int spacing = std::max(0, layout()->spacing());
    const int chromeWidth = margins.left() + margins.right();
    // Two gaps are counted, toolbar to tabs and tabs to view, since the hidden view takes no room
    // in the layout.
    const int chromeHeight = margins.top() + margins.bottom() + toolbar->sizeHint().height() +
                             segmentedControl->sizeHint().height() + 2 * spacing;
    const QSize tabs = static_cast<NSViewNetwork*>(viewNetwork)
                           ->fittingSize()
                           .expandedTo(static_cast<NSViewDatabase*>(viewDatabase)->fittingSize());
    // 800 by 500 is the floor: with margins of 9 on each side, tabs 700 wide give 718 and so 800,
    // while tabs 900 wide give 918.
    const QSize wanted = QSize(std::max(800, tabs.width() + chromeWidth), std::max(500, tabs.height() + chromeHeight));
    // The screen bound comes last, so on a small screen it wins even over the minimum size.
    return wanted.expandedTo(minimumSizeHint()).boundedTo(available);
}

void NSSecondWindow::windowDidLoad()
{
    isClosed = false;
    onTabClick(segmentedControl);
}

void NSSecondWindow::showDatabaseView()
{
    segmentedControl->setCurrentIndex(0);
    // Called directly as well, because setCurrentIndex sends no signal when the tab is already
    // current; a second run for the same tab changes nothing.
    onTabClick(segmentedControl);
}

void NSSecondWindow::showNetworkView()
{
    segmentedControl->setCurrentIndex(1);
    onTabClick(segmentedControl);
}

void NSSecondWindow::onTabClick(QObject* sender)
{
    auto* control = qobject_cast<QTabBar*>(sender);
    if (control == nullptr)
        return;
    selectedTab = control->currentIndex();
    // The tab that goes is hidden first: for a moment both would count in the window's minimum
    // size, and the window would grow to hold them one above the other.
    if (selectedTab == 0)
    {
        viewNetwork->hide();
        viewDatabase->show();
        viewDatabase->update();
    }
    else if (selectedTab == 1)
    {
        viewDatabase->hide();
        viewNetwork->show();
        viewNetwork->update();
    }
}

namespace
{
void RunDelegateCommand(const char* action)
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->performAction(action);
}
} // namespace

void NSSecondWindow::onToolbarImageWindow()
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        if (QWidget* pMain = pDelegate->getMainWindow())
        {
            // Shown first, since raising and activating have no use on a hidden window.
            pMain->show();
            pMain->raise();
            pMain->activateWindow();
        }
}

void NSSecondWindow::onImportFolder()
{
    RunDelegateCommand("onMenuDatabaseImportFolderToDatabase:");
}

void NSSecondWindow::onImportDICOMDIR()
{
    RunDelegateCommand("onMenuDatabaseImportDICOMDIRToDatabase:");
}

void NSSecondWindow::onImportCDRom()
{
    RunDelegateCommand("onMenuDatabaseImportCDToDatabase:");
}

void NSSecondWindow::onImportZipFile()
{
    RunDelegateCommand("onMenuDatabaseImportZipFileToDatabase:");
}

void NSSecondWindow::onAddFolder()
{
    RunDelegateCommand("onMenuDatabaseAddFolderToDatabase:");
}

void NSSecondWindow::onNetworkSetup()
{
    RunDelegateCommand("onMenuNetworkSetup:");
}

void NSSecondWindow::onDatabaseSetup()
{
    RunDelegateCommand("onMenuDatabaseDatabaseSetup:");
}

void NSSecondWindow::onNetworkLog()
{
    RunDelegateCommand("onMenuViewNetworkReport:");
}

void NSSecondWindow::closeEvent(QCloseEvent* event)
{
    // The flag is set before the main window is told to close. That window closes this one in
    // return, and the nested call then finds the flag set and just accepts.
    if (!isClosed)
    {
        isClosed = true;
        if (AppDelegate* pDelegate = AppDelegate::shared())
            if (QWidget* pMain = pDelegate->getMainWindow())
                pMain->close();
    }
    event->accept();
}
