#pragma once

// Looks through the files of one series before it is opened or copied: the first frame of the
// file at the slider's position with its corner annotations, orientation labels and rulers,
// and the file's header as a table. Each position change reads its file again from disk;
// files in the password-protected container are read with the caller's password. The series
// stays the caller's. Every way of closing ends the run with 1.

#include "PlatformImage.h"
#include "PlatformWindowController.h"

#include "core/CStringA.h"

#include <cstdint>
#include <memory>
#include <string>

class CDicomDirSeries;
class CDicomFile;
class CDicomSeries;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTableWidget;

class NSPreviewSeries : public PlatformWindowController
{
public:
    NSPreviewSeries();
    ~NSPreviewSeries() override;

    void setPassword(const CStringA& password) { strPassword = password; }
    // Set the source (borrowed; null for none), set up the controls and show position 0.
    void initWithDicomDirSeries(CDicomDirSeries* series);
    void initWithDicomSeries(CDicomSeries* series);

    void sliderChanged();
    void stepperChanged();
    // Reads the file of position i and shows it.
    void setActiveFile(uint32_t position);

    // The path of a position; "" without a source or file there.
    std::string pathOf(uint32_t position) const;
    uint32_t fileCount() const;
    // The file shown, owned by the window; null when none reads at the position.
    CDicomFile* shownFile() const { return pDicomFile.get(); }
    const PlatformImage& picture() const { return imageDicom; }

    // The patient's name and sex of the file shown, decoded in its character set; the name is
    // "No patient name" without a file or a name.
    std::string getPatientName() const;
    std::string getPatientSex() const;
    // The first and third lines of the picture's top-left block: name, sex and birth date; the
    // window level and width of the first frame.
    std::string patientLine() const;
    std::string frameLine() const;

    QLabel* imageView = nullptr;
    QSlider* sliderFile = nullptr;
    QLineEdit* editFile = nullptr;
    QSpinBox* stepperFile = nullptr;
    QTableWidget* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void setUpControls();
    void fillHeaderTable();

    CDicomDirSeries* pdSeries = nullptr;
    CDicomSeries* pSeries = nullptr;
    std::unique_ptr<CDicomFile> pDicomFile;
    uint32_t theActiveFile = 0;
    PlatformImage imageDicom;
    CStringA strPassword;
};
