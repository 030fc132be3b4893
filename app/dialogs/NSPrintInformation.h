#pragma once

// Print options dialog: what to print (this series, or all open series of the study or of the
// patient), images per page, all/current/a range of visible frames (0-based), the title block
// switch and the five company lines. OK saves to "Print Content" and "Company Info" for the
// print view; the frame range is not saved and is read through the getters. Cancel saves
// nothing.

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
    // The company block as stored; each missing line is empty. The sample lines are only the
    // fields' placeholders.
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
