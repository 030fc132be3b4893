#pragma once

// The network engine's process-wide settings and identity: what the application sets before
// it starts the engine and what every association reads. The database paths, the storage
// compression codes and the database lock are in NetSettings.h.

#include "core/CStringA.h"
#include "core/Portability.h"

#include <cstdint>
#include <vector>

extern unsigned int g_nMaxJobs;  // jobs of one kind that may run at once (2)
extern unsigned int g_nTimeOut;  // seconds a requester waits on a send or receive (60)
extern bool g_bEnableDebugMode;  // debug lines and dump files of new associations (off)
extern bool g_bAcceptCompressed; // the provider prefers compressed transfer syntaxes (on)
extern bool g_bEnablePrintSCP;   // the provider serves the print services (off)
extern bool g_bCreateDICOMDIR;   // received series folders get a DICOMDIR (off)
extern int g_nCompressedFileQuality;

// The engine's locks, one per table, each taken only inside the function that owns its table.
// They exist from the moment the library is loaded and stay for the life of the process, so
// that a thread still leaving after the engine ended never waits on a freed lock.
extern HANDLE g_hServiceMutex;     // the registry of running associations
extern HANDLE g_hServiceDataMutex; // live and finished activity records
extern HANDLE g_hServerMutex;      // the node list
extern HANDLE g_hNetJobMutex;      // the job queue and its running counters
extern HANDLE g_hDicomdirMutex;    // the received-series queue
extern HANDLE g_hServiceIDMutex;   // the association ID counter
extern HANDLE g_hMessageIDMutex;   // the message ID counter
// g_hSQLMutex, the eighth, is declared in NetSettings.h.

// Creates every lock that does not exist yet.
void NetCreateLocks();

// Holds one of the engine's locks for a scope.
class NetLock
{
public:
    explicit NetLock(HANDLE hLock) : m_hLock(hLock) { WaitForSingleObject(m_hLock, -1); }
    ~NetLock() { ReleaseMutex(m_hLock); }
    NetLock(const NetLock&) = delete;
    NetLock& operator=(const NetLock&) = delete;

private:
    HANDLE m_hLock;
};

// Application name and version, shown in log banners and naming the log folder tree.
void DNL_SetApplication(CStringA strApplication, CStringA strVersion);
CStringA DNL_GetApplication();
CStringA DNL_GetApplicationVersion();
CStringA DNL_GetVersion();

// The own AE title, the calling title of every request.
void DNL_SetAETitle(CStringA strAETitle);
CStringA DNL_GetAETitle();

// Folder of the association log files; "/" is appended when missing. Reading it creates the
// folder; empty when none was set.
void DNL_SetLogFolder(CStringA strFolder);
CStringA DNL_GetLogFolder();

// The loopback address in dotted form.
CStringA DNL_GetIPAddress();

// Each folder is kept with a trailing "/".
void DNL_SetBackupFolders(std::vector<CStringA>& vcFolders);
void DNL_GetBackupFolders(std::vector<CStringA>& vcFolders);

// The setting "Accept queries and retrieves from unknown nodes" (off by default): when off,
// C-FIND, C-MOVE and C-GET are served only for calling AE titles of the node list.
void DNL_SetAcceptUnknownQueries(bool bAccept);
bool DNL_GetAcceptUnknownQueries();
void DNL_SetEnablePrintSCP(bool bEnable);
bool DNL_GetEnablePrintSCP();
void DNL_SetCreateDICOMDIR(bool bCreate);
bool DNL_GetCreateDICOMDIR();
void DNL_SetAcceptCompressed(bool bAccept);
bool DNL_GetAcceptCompressed();
// "Check called AE title": the provider refuses an association whose called AE title is not
// its own (off: any called title is taken, as most nodes ship).
void DNL_SetCheckCalledAETitle(bool bCheck);
bool DNL_GetCheckCalledAETitle();
// Provider associations that may run at once (32); beyond them a request is refused as a
// transient local limit. At least 1.
void DNL_SetMaxAssociations(unsigned int nAssociations);
unsigned int DNL_GetMaxAssociations();
// The largest data set the provider takes in one message (1 GiB); a larger one is read to
// its end without being kept and refused with a status. At least 64 KiB.
void DNL_SetMaxMessageSize(uint64_t nBytes);
uint64_t DNL_GetMaxMessageSize();
// The largest a deflated data set may become when it is inflated (256 MiB, at least 64 KiB);
// one that would grow beyond it, or far beyond its received size, is refused with a status.
void DNL_SetMaxInflatedSize(uint64_t nBytes);
uint64_t DNL_GetMaxInflatedSize();
// The maximum PDU length the provider announces and takes (65534 bytes); kept from 4096
// bytes to 1 MiB, the most it reads in one piece.
void DNL_SetMaxPDULength(unsigned int nBytes);
unsigned int DNL_GetMaxPDULength();
// How long the rest of a PDU that has begun may keep an association, the node's or one of our
// requesters', waiting for its next bytes (10 s, never more than the time-out setting); a peer
// that stops inside a PDU is then aborted. A PDU that keeps coming, however slowly, is never cut. At least 100 ms.
void DNL_SetHalfPDUWait(unsigned int nMilliseconds);
unsigned int DNL_GetHalfPDUWait();
// Kept and returned only; nothing stored or sent depends on it.
void DNL_SetCompressedFileQuality(int nQuality);
int DNL_GetCompressedFileQuality();

// Old helpers kept for callers of the interface: "=XY" triples with two upper-case hex digits
// have their two characters rewritten in place; the text keeps its length.
void DNL_ReplaceEscapeChars(char*& text);
void DNL_ReplaceEscapeChars(char& first, char& second);

// Implementation class UID announced in every association (the toolkit's own).
CStringA DNL_GetImplementationClassUID();
