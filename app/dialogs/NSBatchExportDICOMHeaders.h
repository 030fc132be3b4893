#pragma once

// Writes the header of every DICOM file of a folder as "<name>-header.txt" beside the file.

#include "dialogs/BatchWindow.h"

class NSBatchExportDICOMHeaders : public BatchWindow
{
public:
    NSBatchExportDICOMHeaders();

    void onButtonRun() override { onButtonExport(); }
    void onButtonExport();

    // The text file of a source.
    static std::string headerPath(const std::string& source);
};
