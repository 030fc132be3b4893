#pragma once

// Marks frames of one DICOM file, for instance the frames to remove from a multi-frame file:
// the frames as a table with a preview of the chosen one. After OK the caller reads one mark
// per frame in vSelected; OK needs at least one marked frame. The file is borrowed and never
// changed.

#include "ui/dialogs/FramesTableWindow.h"

#include <cstdint>
#include <vector>

class CDicomFile;
class TableSelectFrames;

class NSSelectFrames : public FramesTableWindow
{
public:
    static constexpr const char* kSelectOne = "Please select one or more frames";

    NSSelectFrames();
    ~NSSelectFrames() override;

    // Called before the window loads; a file clears the marks to one 0 per frame.
    void setDicomFile(CDicomFile* pFile);

    void onButtonSelect();
    void onButtonDeselect();
    void onButtonOK() override;
    void onButtonCancel() override;
    void onButtonHelp();
    void onTableSelectionChanged() override;

    CDicomFile* pFile = nullptr;
    QPushButton* buttonSelect = nullptr;
    QPushButton* buttonDeselect = nullptr;
    TableSelectFrames* tableSelectFrames = nullptr;
    // One mark per frame in frame order: 1 marked, 0 not.
    std::vector<int8_t> vSelected;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void mark(int8_t value);
};
