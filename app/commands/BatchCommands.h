#pragma once

// The File menu's batch and search tools, and the structured report of View > File Content.

class AppDelegate;
class CDicomSeries;

void RegisterBatchCommands(AppDelegate& app);

namespace BatchCommands
{
// The structured report window over the series' current file.
void showStructuredReport(CDicomSeries* pSeries);
} // namespace BatchCommands
