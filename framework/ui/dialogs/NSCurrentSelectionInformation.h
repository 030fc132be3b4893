#pragma once

// The statistics of the current selection of every frame of a series that has one (pixels,
// minimum, maximum, mean, deviation, area, volume), with the calibration they use. The
// calibration can be changed in the series' files; the list exports as tab-separated text.
// The series is borrowed.

#include "PlatformWindowController.h"

#include <functional>
#include <memory>
#include <string>

class CDicomSeries;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QTableView;
class TableSelectionInformation;

class NSCurrentSelectionInformation : public PlatformWindowController
{
public:
    // Starts the calculator; the application installs it (without one the button does nothing).
    static void setCalculatorLauncher(std::function<void()> launcher);
    static void launchCalculator();

    NSCurrentSelectionInformation();
    ~NSCurrentSelectionInformation() override;

    void setSeries(CDicomSeries* series) { pSeries = series; }

    void onButtonCalculator();
    virtual void onButtonExportToTextFile();
    void onButtonSetPixelSpacingAndSliceThickness();
    void onButtonHelp();

    // The export's text: the header line and one line per frame with selected pixels.
    static std::string exportText(CDicomSeries* pSeries);
    // Runs the pixel spacing dialog over the active frame's values; after OK writes them into
    // every file of the series and answers true with them.
    static bool askPixelSpacing(CDicomSeries* pSeries, double& x, double& y, double& t);
    // Asks for the file (a save panel with the name, type "txt") and writes the text there;
    // warns when it cannot be written.
    static void exportToTextFile(const std::string& proposedName, const std::string& text);

    CDicomSeries* pSeries = nullptr;
    QLineEdit* textFieldPixelSpacingX = nullptr;
    QLineEdit* textFieldPixelSpacingY = nullptr;
    QLineEdit* textFieldSliceThickness = nullptr;
    QPushButton* buttonExportToTextFile = nullptr;
    TableSelectionInformation* tableSelectionInformation = nullptr;
    QTableView* tableView = nullptr;

protected:
    // A window of another calibration gives its layout and rows (the window takes them).
    NSCurrentSelectionInformation(std::string layoutName, TableSelectionInformation* table);
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The calibration's fields in the form and its buttons in the button row.
    virtual void addCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons);

private:
    void showCalibration(double x, double y, double t);
    std::unique_ptr<TableSelectionInformation> m_pUnparented;
};
