#pragma once

// The report window of the Network menu: one row per finished association, as the engine kept
// them at the last refresh, and the log window of the selected one. Modal, built anew for each
// opening. Main thread only.

#include "PlatformWindowController.h"

class QTableView;
class TableNetworkReport;

class NSNetworkReport : public PlatformWindowController
{
public:
    NSNetworkReport();
    ~NSNetworkReport() override;

    // Adds the associations finished since the last refresh; rows already shown are
    // overwritten in place.
    void buttonRefresh();
    // Details is enabled exactly when a row is selected.
    void enableButton();
    void tableSelectionChanged();
    void tableDoubleClicked();
    // Opens the log window of the first selected row's association.
    void buttonDetails();
    void onButtonOK() override;

    TableNetworkReport* tabelNetworkReport = nullptr;
    QTableView* tableView = nullptr;
    QPushButton* buttonDetailsLog = nullptr;
    QPushButton* buttonRefreshReport = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
};
