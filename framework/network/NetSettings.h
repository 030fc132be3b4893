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

// How received files are stored, per kind of file: 0 keeps the pixel data as received,
// 1 stores JPEG Lossless, any other value JPEG Baseline. All default to 0.
void DNL_SetUSSingleFrameCompression(int nCode);
int DNL_GetUSSingleFrameCompression();
void DNL_SetUSMultiFrameCompression(int nCode);
int DNL_GetUSMultiFrameCompression();
void DNL_SetSingleFrameCompression(int nCode);
int DNL_GetSingleFrameCompression();
void DNL_SetMultiFrameCompression(int nCode);
int DNL_GetMultiFrameCompression();
// The JPEG Baseline quality of every re-encoding, ultrasound or not (1 to 100, default 95).
void DNL_SetCompressedUSFileQuality(int nQuality);
int DNL_GetCompressedUSFileQuality();
