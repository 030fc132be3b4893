#pragma once

// The destination picker of the send commands: the person chooses one configured node, and
// may test it with an echo, before anything is sent. Run modally; OK closes with 1, Cancel
// with 0. The picker keeps its own copy of the complete nodes of the engine's list.

#include "TableDICOMServers.h"

#include "PlatformWindowController.h"

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

class NSSelectCStoreSCP : public PlatformWindowController
{
public:
    NSSelectCStoreSCP();

    // Rebuilds the list from the engine's nodes and keeps the chosen node chosen when it is
    // still there.
    void refreshAETitles();
    void onComboAETitle();
    void onButtonEcho();
    // The chosen node's index in the engine's node list; -1 when none is chosen.
    long long getSelectedSCP() const;

    std::vector<_SERVER_INFO> arServerInfo;
    unsigned long long currentAETitle = 0;
    bool isWorking = false;
    QComboBox* comboAETitle = nullptr;
    QLineEdit* textFieldIPAddress = nullptr;
    QLineEdit* textFieldPort = nullptr;
    QPushButton* buttonEcho = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void showChosenNode();
    // Position of each entry of arServerInfo in the engine's list.
    std::vector<long long> m_vEngineIndex;
};
