#pragma once

// Sending DICOM data to one configured remote node as C-STORE jobs of the network engine: the
// File menu's six commands (the active series, its study or patient, all or chosen open
// series, a folder tree), the folder send of the network tab and the send procedure of the
// database windows. The commands run on the main thread only until the work is queued; the
// engine's job threads do the sending.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"
#include "network/NetNodes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class NSWaitCancel;

void RegisterNetworkSendCommands(AppDelegate& delegate);

// Runs the destination picker; the chosen node of the engine's list, or nothing when the
// person cancelled or chose none.
std::optional<_SERVERLIST> ChooseCStoreSCP();
// True when the engine has a node to send to; otherwise an alert asks to set one up.
bool HasNodesOrSaysSo();

// The folder send to a node: an echo first (an alert names the node when it does not
// answer), then a folder panel starting in lastFolder, which keeps the chosen folder, then the
// scan behind a cancellable wait window.
void SendFolderToNode(const _SERVERLIST& node, std::string& lastFolder);

// Scans one folder level (strPath ends in "/") and queues one job per series of its files,
// then each subfolder in turn. Every level echoes the node first; a node that stops answering
// cancels the wait window and so the whole scan. nCount counts the folders visited.
void sendFolderToCStore(const CStringA& strAETitle, const CStringA& strHost, unsigned int nPort,
                        const std::string& strPath, NSWaitCancel& wait, unsigned int& nCount);

// The send procedure of the database windows: the picker, then one job per series of the
// stored files that fileNames lists; a series none of whose files can be read ends it.
using SeriesFileNames = std::function<bool(std::vector<CStringA>& paths, long long nSeriesKey)>;
void SendStoredSeriesToCStoreSCP(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames);
// The database windows' Send button: a warning when no node is configured, else the procedure.
void SendStoredSeriesWithNodeCheck(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames);
