#pragma once

// Name and version of the running program, filled in by the program when it starts. Message
// boxes use the title; the network's service records and stored annotations record both.

#include "core/CStringA.h"

#include <string>

extern std::string g_nsApplication;      // message box title, UTF-8; empty until set
extern CStringA g_strApplicationName;    // e.g. "Vistrel (Linux)"
extern CStringA g_strApplicationVersion; // e.g. "2.2.1"

// The text of an interface string for the current language; the key itself when there is no
// translation.
std::string LoadLocaleText(const std::string& key);
