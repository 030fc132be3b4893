#pragma once

// The File menu's opening, closing and copying commands: files (password-protected containers
// too, with one prompt per command), folders, DICOMDIR file sets and removable discs; Close and
// Close All; copies of the active file, the active series, its study, its patient or every
// series into a folder, each followed by a DICOMDIR of what was copied.

#include <string>

class AppDelegate;
class CommandProgress;
class WrittenFiles;
class DICOMSeries;

void RegisterFileCommands(AppDelegate& delegate);

namespace FileCommands
{
// One series' files into seriesFolder; false after the first failed write (no later file is
// written). Never writes over a file of the series itself. With a progress window each file is
// one step, and Cancel stops the copy before the next file (the answer is then true). With a
// tally, each file of the series is counted as chosen and as written, or left out with the
// reason.
bool copySeriesFiles(DICOMSeries& series, const std::string& seriesFolder, CommandProgress* progress = nullptr,
                     WrittenFiles* tally = nullptr);
} // namespace FileCommands
