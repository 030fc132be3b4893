#pragma once

// The kept selections of a series' active frame with the statistics of the current selection
// window: each can be recoloured, removed or made the current selection again; the list
// exports as tab-separated text. Changes act on the series at once; the caller redraws after
// the window closes. The series is borrowed.

#include "PlatformWindowController.h"

#include <memory>
#include <string>

class CDicomSeries;
class MCRegion;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QTableView;
class TableKeptSelectionInformation;

class NSKeptSelectionInformation : public PlatformWindowController
{
public:
    NSKeptSelectionInformation();
    ~NSKeptSelectionInformation() override;

    void setSeries(CDicomSeries* series) { pSeries = series; }

    void validateButtons();
    // Stores the colour (red, green, blue from 0 to 1; alpha plays no part) in the chosen one.
    void changeROIColor(double red, double green, double blue);
    void onTableSelectionChanged() { validateButtons(); }
    void onButtonRemove();
    void onButtonRemoveAll();
    void onButtonSetAsSelection();
    void onButtonChangeColor();
    void onButtonCalculator();
    // The chosen kept selection's pixels of the active frame, one line each.
    void onButtonExportToTextFile();
    virtual void onButtonExportTableToTextFile();
    void onButtonSetPixelSpacingAndSliceThickness();
    void onButtonHelp();

    // The table export's text: the header line and one line per kept selection with pixels.
    static std::string exportText(CDicomSeries* pSeries);

    CDicomSeries* pSeries = nullptr;
    QLineEdit* textFieldPixelSpacingX = nullptr;
    QLineEdit* textFieldPixelSpacingY = nullptr;
    QLineEdit* textFieldSliceThickness = nullptr;
    QPushButton* buttonRemove = nullptr;
    QPushButton* buttonRemoveAll = nullptr;
    QPushButton* buttonExportToTextFile = nullptr;
    QPushButton* buttonSetAsSelection = nullptr;
    QPushButton* buttonChangeColor = nullptr;
    QLabel* colorWell = nullptr;
    TableKeptSelectionInformation* tableKeptSelectionInformation = nullptr;
    QTableView* tableView = nullptr;

protected:
    // A window of another calibration gives its layout and rows (the window takes them).
    NSKeptSelectionInformation(std::string layoutName, TableKeptSelectionInformation* table);
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The calibration's fields in the form and its buttons in the button row.
    virtual void addCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons);

private:
    // The chosen row's kept selection, or null.
    MCRegion* chosen(long* row = nullptr) const;
    void reloadAndChooseFirst();
    void showCalibration(double x, double y, double t);
    std::unique_ptr<TableKeptSelectionInformation> m_pUnparented;
};
