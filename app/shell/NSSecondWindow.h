#pragma once

// The second window: the database and network tabs. It lives and dies with the main window.

#include <QWidget>

class QLabel;
class QTabBar;

class NSSecondWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NSSecondWindow(QWidget* parent = nullptr);

    void windowDidLoad();
    // Selects segment 0 (database) or 1 (network).
    void showDatabaseView();
    void showNetworkView();
    // Only the tab switcher is accepted as sender.
    void onTabClick(QObject* sender);
    // Forwards to the delegate's Network menu command of the report window.
    void onNetworkLog();

    bool isClosed = false;
    long long selectedTab = 0;
    QTabBar* segmentedControl = nullptr;
    QWidget* viewDatabase = nullptr;
    QWidget* viewNetwork = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};
