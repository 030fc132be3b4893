#pragma once

// The open-range dialog: one series of a file set opened in part, as a From-To range, as
// sub-series of N files, as every n-th file or whole, with the memory the part needs and a
// picture of the series' first file. Open hands the part to the delegate and leaves the
// dialog up; Done closes it.
//
// Each opening works on a copy of the file set registered with the application, so the series
// opened keeps the records it was read from (Revert reads the same part again) and the
// dialog's file set stays whole.

#include "PlatformImage.h"
#include "PlatformWindowController.h"

#include <cstdint>
#include <string>

class AppDelegate;
class CDicomDir;
class CDicomDirSeries;
class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QTreeView;
class TreeDICOMDIR;

class NSOpenRange : public PlatformWindowController
{
public:
    explicit NSOpenRange(AppDelegate& delegate);
    void setDICOMDIR(CDicomDir* pDir) { pDicomdir = pDir; }

    // 0 From-To, 1 sub-series, 2 subset, 3 all; -1 without a chosen series.
    int wayCode() const;
    void enableControls();
    void calculateMemRequired(int nCode);
    void treeSelectionChanged();
    void onCheckBoxImageEnabled();
    void onButtonOpen();
    void onButtonDone();
    void onButtonHelp();
    // True while the preview shows the placeholder "stop" or "denied".
    bool showsPlaceholder(const std::string& name) const;

    // Keeps the files at positions 0, k, 2k ... of the record (k of 1 or less keeps all).
    static void keepEveryKthFile(CDicomDirSeries& series, int64_t k);
    // The kept digits, signs and backspaces of a typed text, each once and in its order.
    static QString filteredEntry(const QString& text);

    QTreeView* outlineView = nullptr;
    TreeDICOMDIR* treeDICOMDIR = nullptr;
    QLabel* viewImage = nullptr;
    QCheckBox* checkBoxImageEnabled = nullptr;
    QRadioButton* radioOpenRange = nullptr;
    QRadioButton* radioOpenSubSeries = nullptr;
    QRadioButton* radioOpenSubset = nullptr;
    QRadioButton* radioOpenAll = nullptr;
    QLineEdit* textFieldRange1 = nullptr;
    QLineEdit* textFieldRange2 = nullptr;
    QLineEdit* textFieldRange3 = nullptr;
    QLineEdit* textFieldSubSeries1 = nullptr;
    QLineEdit* textFieldSubSeries2 = nullptr;
    QLineEdit* textFieldSubSet = nullptr;
    // The texts around the fields of each way, greyed with them.
    QLabel* staticRange1 = nullptr;
    QLabel* staticRange2 = nullptr;
    QLabel* staticRange3 = nullptr;
    QLabel* staticRange4 = nullptr;
    QLabel* staticSubSeries1 = nullptr;
    QLabel* staticSubSeries2 = nullptr;
    QLabel* staticSubSeries3 = nullptr;
    QLabel* staticSubSeries4 = nullptr;
    QLabel* staticSubSet1 = nullptr;
    QLabel* staticSubSet2 = nullptr;
    QCheckBox* checkBoxCalculateMemory = nullptr;
    QLabel* textFieldMemoryRequired = nullptr;
    QLabel* textFieldMemoryAvailable = nullptr;
    QPushButton* buttonOpen = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    struct Choice
    {
        unsigned long patient = 0, study = 0, series = 0;
    };
    bool chosen(Choice& choice) const;
    void showAvailableMemory();
    void show(const PlatformImage& picture);

    AppDelegate& m_delegate;
    CDicomDir* pDicomdir = nullptr;
    CDicomDirSeries* pSeries = nullptr;
    PlatformImage imageDicom;
    PlatformImage imageStop;
    PlatformImage imageDenied;
    PlatformImage m_shown;
};
