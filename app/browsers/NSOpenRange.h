#pragma once

// The open-range dialog: one series of a file set opened in part, as a From-To range, as
// sub-series of N files, as every n-th file or whole, with the memory the part needs. Open
// hands the part to the delegate and leaves the dialog up; Done closes it.
//
// Each opening works on a copy of the file set registered with the application, so the series
// opened keeps the records it was read from (Revert reads the same part again) and the
// dialog's file set stays whole.

#include "PlatformWindowController.h"

#include <cstdint>

class AppDelegate;
class CDicomDir;
class CDicomDirSeries;
class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QTreeWidget;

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
    void onButtonOpen();
    void onButtonDone();

    // Keeps the files at positions 0, k, 2k ... of the record (k of 1 or less keeps all).
    static void keepEveryKthFile(CDicomDirSeries& series, int64_t k);
    // The kept digits, signs and backspaces of a typed text, each once and in its order.
    static QString filteredEntry(const QString& text);

    QTreeWidget* outlineView = nullptr;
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

    AppDelegate& m_delegate;
    CDicomDir* pDicomdir = nullptr;
    CDicomDirSeries* pSeries = nullptr;
};
