#pragma once

// File > Create DICOM CD/DVD and Create Zip File: the chosen open series are written into a
// staging folder with a DICOMDIR, which is then burned onto a disc or packed into a ZIP file.

#include <string>
#include <vector>

class AppDelegate;
class CDicomSeries;

void RegisterDiscCommands(AppDelegate& app);

namespace disccommands
{
// Writes file i of the series as "IMnnnnnn" (i + 1) in the folder, with the frames as the
// viewer shows them (the user's edits), as Copy Series writes them: compression 0 JPEG 2000,
// 1 JPEG, 2 as stored, -1 in the file's own syntax. Never writes over the file it reads. When
// the file cannot be written, false with the reason in reason (when given).
bool WriteSeriesFile(CDicomSeries& series, const std::string& folder, unsigned long i, int compression,
                     std::string* reason = nullptr);
// True for a numbered staging folder of the data folder's "Temp" ("CDRnnnn", "Zipnnnn"); only
// these are ever removed by the commands.
bool IsStagingFolder(const std::string& path);
} // namespace disccommands
