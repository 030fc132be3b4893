#pragma once

// The print options: the scope (the current series, every open series of its study or of its
// patient), the images per page (1, 2, 4, 6 or 8), which images (all, the current one, a range
// of the visible frames counted from 0), whether the title block with the company and patient
// information heads every page, and the five lines of the company block. OK stores the choices
// in "Print Content" and the company block in "Company Info", where the print view reads them;
// the range reaches the caller through the getters only. Cancel stores nothing.

#include "PlatformWindowController.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class CDicomSeries;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class NSPrintInformation : public PlatformWindowController
{
public:
    NSPrintInformation();

    // Borrowed, may be null; the range becomes 0 to the last visible frame. Before loading.
    void setSeries(CDicomSeries* series);

    long getPrintType() const { return nPrintType; }
    long getImageFrom() const { return nImageFrom; }
    long getImageTo() const { return nImageTo; }
    long getImagesPerPage() const { return nImagesPerPage; }
    long getImagesToPrint() const { return nImagesToPrint; }
    bool getPrintCompanyInfo() const { return bPrintCompanyInfo; }

    // The stored settings both this dialog and the print view read.
    static constexpr const char* kPrintContentKey = "Print Content";
    static constexpr const char* kCompanyInfoKey = "Company Info";
    // Number of images on a page for each images-per-page index.
    static constexpr std::array<int, 5> kImagesPerPage = {1, 2, 4, 6, 8};
    // The company block as stored; each missing line takes its sample line.
    static std::array<std::string, 5> storedCompanyInfo();
    static const std::array<std::string, 5>& sampleCompanyInfo();
    // "Print Content" as stored; nothing when the key is absent.
    static std::optional<std::vector<long long>> storedPrintContent();

    // Actions of the controls.
    void onRadioPrintCurrentSeries();
    void onRadioPrintCurrentStudy();
    void onRadioPrintCurrentPatient();
    void onRadioAllImages();
    void onRadioCurrentImage();
    void onRadioFromTo();
    void onComboFrom();
    void onComboTo();
    void onComboImagesPerPage();
    void onCheckPrintCompanyAndPatientInfo();
    void onButtonOK() override;
    void onButtonCancel() override;

    QLineEdit* textFieldCompanyName = nullptr;
    QLineEdit* textFieldAddress = nullptr;
    QLineEdit* textFieldPhone = nullptr;
    QLineEdit* textFieldWeb = nullptr;
    QLineEdit* textFieldEmail = nullptr;
    QCheckBox* checkBoxPrintCompanyInfo = nullptr;
    QComboBox* comboImagesPerPage = nullptr;
    QRadioButton* radioPrintCurrentSeries = nullptr;
    QRadioButton* radioPrintCurrentStudy = nullptr;
    QRadioButton* radioPrintCurrentPatient = nullptr;
    QRadioButton* radioPrintAllImages = nullptr;
    QRadioButton* radioPrintCurrentImage = nullptr;
    QRadioButton* radioPrintImageRange = nullptr;
    QComboBox* comboPrintImageFrom = nullptr;
    QComboBox* comboPrintImageTo = nullptr;
    QLabel* textFieldTo = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void setScope(long type);
    void setImageChoice(long choice);

    CDicomSeries* pSeries = nullptr;
    bool bPrintCompanyInfo = true;
    long nPrintType = 0;
    long nImagesPerPage = 0;
    long nImagesToPrint = 0;
    long nImageFrom = 0;
    long nImageTo = 0;
    std::string strCompanyName, strAddress, strPhone, strWeb, strEmail;
};
