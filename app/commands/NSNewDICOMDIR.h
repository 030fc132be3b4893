#pragma once

// The settings of File > New DICOMDIR: the folder, whether its subfolders are included, and
// where the DICOMDIR goes (row 0 the folder itself, row 1 its parent, kept in the user default
// "New DICOMDIR Folder"). OK becomes available once a folder has been chosen through Browse.

#include "PlatformWindowController.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class NSNewDICOMDIR : public PlatformWindowController
{
public:
    NSNewDICOMDIR();
    std::string getFolder() const;
    int getDestination() const;
    bool includeSubFolders() const;
    void onButtonOK() override;
    void onButtonBrowse();

    QLineEdit* textFolder = nullptr;
    QComboBox* popupDestination = nullptr;
    QCheckBox* checkSubfolders = nullptr;
    QPushButton* buttonBrowse = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};

class AppDelegate;

namespace FileCommands
{
// Writes the DICOMDIR of the window's choice; the alerts say how it went.
void newDICOMDIR(const std::string& folder, bool bSubfolders, int nDestination);
} // namespace FileCommands

void RegisterNewDICOMDIRCommand(AppDelegate& delegate);
