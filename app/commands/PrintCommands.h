#pragma once

// File > Page Setup, the print commands (series with header pages, header alone, images
// alone) and the batch and search tools of the File menu.

class AppDelegate;

void RegisterPrintCommands(AppDelegate& app);
