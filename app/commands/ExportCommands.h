#pragma once

// The File menu's export commands: the active series or every open series as HTML pages,
// header text files, frame images or movies (SeriesExport does the writing).

class AppDelegate;

void RegisterExportCommands(AppDelegate& delegate);
