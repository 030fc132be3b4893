#include "NSSecondWindow.h"

#include "AppDelegate.h"
#include "NSMainWindow.h"
#include "browsers/NSViewDatabase.h"
#include "browsers/NSViewNetwork.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

NSSecondWindow::NSSecondWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle("Vistrel - Database and Network");
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);
    segmentedControl = new QTabBar(this);
    segmentedControl->addTab("Database");
    segmentedControl->addTab("Network");
    layout->addWidget(segmentedControl);
    viewDatabase = new NSViewDatabase(this);
    viewNetwork = new NSViewNetwork(this);
    layout->addWidget(viewDatabase, 1);
    layout->addWidget(viewNetwork, 1);
    connect(segmentedControl, &QTabBar::currentChanged, this, [this]() { onTabClick(segmentedControl); });
    windowDidLoad();
}

void NSSecondWindow::windowDidLoad()
{
    isClosed = false;
    onTabClick(segmentedControl);
}

void NSSecondWindow::showDatabaseView()
{
    segmentedControl->setCurrentIndex(0);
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
    if (selectedTab == 0)
    {
        viewDatabase->show();
        viewNetwork->hide();
        viewDatabase->update();
    }
    else if (selectedTab == 1)
    {
        viewNetwork->show();
        viewDatabase->hide();
        viewNetwork->update();
    }
}

void NSSecondWindow::onNetworkLog()
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->performAction("onMenuViewNetworkReport:");
}

void NSSecondWindow::closeEvent(QCloseEvent* event)
{
    if (!isClosed)
    {
        isClosed = true;
        if (AppDelegate* pDelegate = AppDelegate::shared())
            if (QWidget* pMain = pDelegate->getMainWindow())
                pMain->close();
    }
    event->accept();
}
