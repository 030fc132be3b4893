#pragma once

// The header windows of the viewer: the File Content command's header window, the editing of
// the header common to the files of the active series (Edit > Edit Series Headers...), and the
// seam through which the structured report window plugs into File Content.

#include <functional>

class AppDelegate;
class CDicomFile;
class CDicomSeries;

void RegisterHeaderCommands(AppDelegate& app);

namespace HeaderCommands
{
// Shows the file's header read-only.
void showFileHeader(CDicomFile* file);
// The structured report window of File Content; tests install their own opener, without one
// the report window opens.
using ReportOpener = std::function<void(AppDelegate&, CDicomSeries*)>;
void setStructuredReportOpener(ReportOpener opener);
void openStructuredReport(AppDelegate& app, CDicomSeries* series);
} // namespace HeaderCommands
