#pragma once

// What the windows that show a file's header read-only share: the content tabs, the table of
// the top-level elements, the two hide check boxes and the export of the whole header as text.

#include "PlatformWindowController.h"

class CDicomFile;
class QCheckBox;
class QTabBar;
class QTableView;
class QVBoxLayout;
class TableHeader;

class NSHeaderTableWindow : public PlatformWindowController
{
public:
    // The file shown (borrowed); set before the window loads.
    void setDicomFile(CDicomFile* file) { pFile = file; }

    void onButtonTabChanged();
    void onButtonHideZeroLengthFields();
    void onButtonHidePrivateFields();
    // Writes the whole header as text to a file chosen in a save panel.
    void onButtonExport();

    QTabBar* tabContent = nullptr;
    TableHeader* tableHeader = nullptr;
    QTableView* tableView = nullptr;
    QCheckBox* hideZeroLengthFields = nullptr;
    QCheckBox* hidePrivateFields = nullptr;

protected:
    using PlatformWindowController::PlatformWindowController;

    // The tabs, the table and the check boxes.
    void buildHeaderTable(QDialog& window, QVBoxLayout& layout);
    // The table shows the file.
    void loadHeaderTable();
    // After every reload of the table.
    virtual void tableReloaded() {}

    CDicomFile* pFile = nullptr;
};
