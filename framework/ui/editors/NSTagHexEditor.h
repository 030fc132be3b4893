#pragma once

// Modal editor for a binary value: an editable hex view with the value table, hex and text
// entry fields each with Set, and buttons for inserting zero bytes, deleting, reverting,
// importing from and exporting to a file, and opening the calculator. Typing overwrites in
// place; the length changes only through Add Bytes and Delete. We work on a copy of the
// caller's bytes; after OK the caller takes the result from getData.

#include "ui/editors/NSHexViewerBase.h"

#include "core/CStringA.h"

#include <functional>
#include <string>

class QBoxLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;

class NSTagHexEditor : public NSHexViewerBase
{
public:
    NSTagHexEditor();

    // Starts the desktop calculator; the application installs it (none: the button does nothing).
    static void SetCalculatorStarter(std::function<void()> starter);

    void initialize();
    void setDescription(const CStringA& description);
    void setData(const uint8_t* data, uint64_t size);
    // The working bytes; valid after the window has closed.
    std::vector<uint8_t> getData() const;
    uint64_t getDataSize() const;

    void hexValueChanged() override;
    // Keeps only what each field may hold; field is one of the two fields.
    void controlTextDidChange(QLineEdit* field);
    void onButtonSetHEXValue();
    void onButtonSetASCIIValue();
    void onButtonAddBytes();
    void onButtonDeleteData();
    void onButtonReload();
    void onButtonLoadFromFile();
    void onButtonExportToFile();
    void onButtonCalculator();
    void onButtonHelp();

    QGroupBox* tagDescription = nullptr;
    QPushButton* buttonAddBytes = nullptr;
    QPushButton* buttonDeleteData = nullptr;
    QPushButton* buttonReload = nullptr;
    QPushButton* buttonLoadFromFile = nullptr;
    QPushButton* buttonExportToFile = nullptr;
    QPushButton* buttonCalculator = nullptr;
    QLineEdit* textFieldHEXValue = nullptr;
    QLineEdit* textFieldASCIIValue = nullptr;
    QPushButton* buttonSetHEXValue = nullptr;
    QPushButton* buttonSetASCIIValue = nullptr;
    QTableView* tableView = nullptr;

protected:
    explicit NSTagHexEditor(std::string layoutName, std::string helpAnchor);
    void buildWindow(QDialog& window) override;
    // Extra rows above the editor (the file hex editor's file choice).
    virtual void buildTop(QDialog& window, QBoxLayout& layout);
    void windowDidLoad() override;
    // The table, the fields, the size label and Delete/Export after the bytes changed.
    void refreshAll();

    QString theDescription = "File Contents";
    std::string m_strHelpAnchor;
};
