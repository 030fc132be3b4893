#pragma once

// Qt's application object sets the process locale from the environment; numbers in DICOM
// values and settings are C-formatted, so every category but the character type goes back to
// "C" right after the application object is made.
void ResetLocaleExceptCType();
