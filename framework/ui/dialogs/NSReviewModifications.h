#pragma once

// The differences between two data sets a caller hands over (a file and its changed copy) in
// the element comparison table, with the report of the file's changes. The window owns both
// files from the moment they are set and frees them when it closes.

#include "ui/dialogs/FileComparisonWindow.h"

class NSReviewModifications : public FileComparisonWindow
{
public:
    NSReviewModifications();
    ~NSReviewModifications() override;

    // Take ownership; called before the window loads.
    void setFirstFile(CDicomFile* pFile);
    void setSecondFile(CDicomFile* pFile);

    // Acts on the first selected row; answers whether it opened a closer comparison.
    bool onViewTag();
    void onButtonExportToHTMLFile();
    // Writes the report to an open descriptor; nothing unless both files are set.
    void exportDicomTagsInFile(int fd);
    void onButtonHelp();

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
