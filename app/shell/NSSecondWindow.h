#pragma once

// The second window: the database and network tabs. It lives and dies with the main window.

#include <QSize>
#include <QWidget>

class QLabel;
class QTabBar;
class QToolBar;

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
    // The toolbar's buttons. The image window button (and the switch) brings the main window to
    // the front; the others run the delegate's Database and Network menu commands.
    void onToolbarImageWindow();
    void onButtonSwitch() { onToolbarImageWindow(); }
    void onImportFolder();
    void onImportDICOMDIR();
    void onImportCDRom();
    void onImportZipFile();
    void onAddFolder();
    void onNetworkSetup();
    void onDatabaseSetup();
    void onNetworkLog();

    // The size at which either tab shows its whole form, every column heading of its tables
    // and its buttons, bounded by the space a screen leaves (available).
    QSize defaultSize(const QSize& available) const;

    bool isClosed = false;
    long long selectedTab = 0;
    QToolBar* toolbar = nullptr;
    QTabBar* segmentedControl = nullptr;
    QWidget* viewDatabase = nullptr;
    QWidget* viewNetwork = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};
