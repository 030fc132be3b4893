#pragma once

// The network engine's settings that the study database reads: where the database file and
// the storage folder tree are, and the lock that serialises the network-side writers.

#include "core/CStringA.h"
#include "core/Portability.h"

// Stores both paths; the image folder gets a trailing "/" unless it already ends in one.
void DNL_InitDBase(CStringA strDatabaseFile, CStringA strImageFolder);
CStringA DNL_GetDBFile();
void DNL_SetDBFile(CStringA strDatabaseFile);
CStringA DNL_GetImageFolder();
// Stored as given, without adding "/".
void DNL_SetImageFolder(CStringA strImageFolder);

// Held while a received file finds or creates its folders and rows. It exists from program
// start, so the application can store files before the engine is started.
extern HANDLE g_hSQLMutex;
