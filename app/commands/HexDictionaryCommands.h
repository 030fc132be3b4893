#pragma once

// The hex viewers and editors and the dictionary windows opened from the View and Utilities
// menus: the header hex viewer of the active file, the DICOM file hex viewer, the file hex
// editor, the dictionary browser and the external dictionary editor.

#include <string>

class AppDelegate;

void RegisterHexDictionaryCommands(AppDelegate& app);

// Runs the external dictionary editor on a file (the Create and Edit commands).
void RunDictionaryEditor(const std::string& path);
