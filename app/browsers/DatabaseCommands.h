#pragma once

// The Database menu (the database tab, its folder, the imports, the repair and the result
// commands) and the File menu's commands that write open series into the database.

#include "PlatformWindowController.h"

#include <string>

class AppDelegate;
class CDicomSeries;
class CommandProgress;
class CTagArray;
class NSSQLServer;
class QLineEdit;

void RegisterDatabaseCommands(AppDelegate& delegate);

// Writes one open series into the storage tree and its rows, on an open connection. With
// bShowWarnings a failing step says which one. With progress each file is a step of it, and
// Cancel stops before the next file: the files written keep their rows, and false is answered.
bool SendSeriesToDatabase(NSSQLServer& server, CDicomSeries* lpSeries, bool bShowWarnings,
                          CommandProgress* progress = nullptr);

// The database folder dialog: shows the folder of the setting, lets the person choose another,
// and OK stores it.
class NSSelectDBFolder : public PlatformWindowController
{
public:
    NSSelectDBFolder();

    void onButtonSelect();
    void onButtonHelp();
    void onButtonOK() override;
    void onButtonCancel() override;

    std::string strFolder;
    QLineEdit* textFolder = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
};

class NSDBUtilities
{
public:
    // The data set's patient name (or ID) fit for a folder name; "No patient name" ("No
    // patient ID") without one.
    static std::string getPatientNameForPath(CTagArray* lpTags);
    static std::string getPatientIDForPath(CTagArray* lpTags);
    // Appending adds a line feed first; otherwise the file starts anew with the UTF-8 mark.
    static bool writeUTF8TextFile(const std::string& path, const std::string& text, bool bAppend);
};
