#pragma once

// The application's name and version, set by the application at start-up. The title goes on
// message boxes; name and version go into network service records and annotation storage.

#include "core/CStringA.h"

#include <string>

extern std::string g_nsApplication;      // message box title, UTF-8; empty until set
extern CStringA g_strApplicationName;    // e.g. "Vistrel (Linux)"
extern CStringA g_strApplicationVersion; // e.g. "2.2.1"

// The text of an interface string for the current language; the key itself when there is no
// translation.
std::string LoadLocaleText(const std::string& key);
