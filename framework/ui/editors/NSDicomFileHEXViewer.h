#pragma once

// The header hex viewer with its own file choice: any DICOM file on disk, or one of the
// recently opened ones ("File HEX Editor Files", shared with the file hex editor), and a button
// that copies the selected element's value to the clipboard.

#include "ui/editors/NSDicomHeaderHEXViewer.h"

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

class NSDicomFileHEXViewer : public NSDicomHeaderHEXViewer
{
public:
    NSDicomFileHEXViewer();

    // Shows the file at the path; one that cannot be read (or none) shows an empty viewer.
    bool openFile(const std::string& path);
    void OnButtonSelectFile();
    void onComboFileSelectionChanged();
    void enableButton();
    void onButtonCopyValue();
    void onButtonOK() override;

    std::vector<std::string> recentFiles;
    QPushButton* buttonCopyValue = nullptr;
    QComboBox* comboRecentFiles = nullptr;

protected:
    void buildExtras(QDialog& window, QBoxLayout& layout) override;
    void windowDidLoad() override;
};
