#pragma once

// MPR > Export MPR Planes as DICOM Files: the coronal and sagittal (or axial) series built from
// the active series, written as two DICOM file sets in explicit VR little endian below a
// folder named after the patient.

#include <string>
#include <utility>

class AppDelegate;

void RegisterMPRExportCommands(AppDelegate& delegate);

namespace MPRExport
{
// The patient's name as a folder name: the characters ^ \ / : < > * " ? | become blanks, the
// ends are trimmed, and what is left is one safe path component.
std::string patientFolderName(const std::string& patientName);
// The folder names of the XZ and YZ planes for a series orientation (0 axial, 1 coronal,
// 2 sagittal, 3 unknown).
std::pair<std::string, std::string> planeFolderNames(int nOrientation);
} // namespace MPRExport
