#pragma once

// Finds the DICOM files of a folder tree by patient name, patient ID, performing physician,
// study ID (patterns with "*" and "?", compared in capitalised form) and a study date range.

#include "dialogs/SearchWindow.h"

class NSSearchForFiles : public SearchWindow
{
public:
    NSSearchForFiles();

    // True when the header meets every criterion that takes part.
    bool meetCriteria(CDicomHeader& header);
    // The date (digits only, eight at least) lies between the bounds, both inclusive; an empty
    // bound is none, a bound of 1 to 7 digits matches nothing.
    static bool compareDate(const std::string& from, const std::string& to, const std::string& date);

    QLineEdit* textFieldPatientName = nullptr;
    QLineEdit* textFieldPatientID = nullptr;
    QLineEdit* textFieldPhysicianName = nullptr;
    QLineEdit* textFieldStudyID = nullptr;
    QLineEdit* textFieldStudyDate = nullptr;
    QLineEdit* textFieldStudyDateTo = nullptr;

protected:
    void buildCriteria(QDialog& window, QVBoxLayout& layout) override;
    std::shared_ptr<NSSearchResult> match(const std::string& path, CDicomHeader& header) override;
    std::unique_ptr<TableSearchForFiles> makeTable() const override;
};
