#pragma once

// The network engine's process-wide settings and identity: what the application sets before
// it starts the engine and what every association reads. The database paths and the
// database lock are in NetSettings.h.

#include "core/CStringA.h"

extern unsigned int g_nMaxJobs;  // jobs of one kind that may run at once (2)
extern unsigned int g_nTimeOut;  // seconds a requester waits on a send or receive (60)
extern bool g_bEnableDebugMode;  // debug lines and dump files of new associations (off)
extern bool g_bAcceptCompressed; // the provider prefers compressed transfer syntaxes (on)

// Application name and version, shown in log banners and naming the log folder tree.
void DNL_SetApplication(CStringA strApplication, CStringA strVersion);
CStringA DNL_GetApplication();
CStringA DNL_GetApplicationVersion();

// The own AE title, the calling title of every request.
void DNL_SetAETitle(CStringA strAETitle);
CStringA DNL_GetAETitle();

// Folder of the association log files; "/" is appended when missing. Reading it creates the
// folder; empty when none was set.
void DNL_SetLogFolder(CStringA strFolder);
CStringA DNL_GetLogFolder();

bool DNL_GetAcceptCompressed();

// Implementation class UID announced in every association (the toolkit's own).
CStringA DNL_GetImplementationClassUID();
