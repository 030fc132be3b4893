#pragma once

// Everything that sends to a node from the node list: the six Send commands of the File menu
// (active series, its study, its patient, all open series, chosen series, a folder), the
// network tab's folder send and the database windows' send. Each builds C-STORE jobs on the
// main thread, queues them and returns; the engine's job threads do the network work while a
// progress window of the send, beside the viewer, follows them: its Cancel stops them before
// their next file, and at their end it says how many files the node stored and, when not all,
// why.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"
#include "network/NetNodes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class MCSendProgress;
class NSWaitCancel;

void RegisterNetworkSendCommands(AppDelegate& delegate);

// Runs the destination picker; the chosen node of the engine's list, or nothing when the
// person cancelled or chose none.
std::optional<_SERVERLIST> ChooseCStoreSCP();
// True when the engine has a node to send to; otherwise an alert asks to set one up.
bool HasNodesOrSaysSo();
// The sends whose progress window still shows or whose end message is not yet said.
size_t SendsFollowed();
// At the program's end: every followed send stops before its next file, and its jobs get up to
// limit to have their file in flight answered and their associations released, so that no node
// sees an association cut in the middle of a file. Nothing is said.
void EndFollowedSends(std::chrono::milliseconds limit);

// The folder send to a node: an echo first (an alert names the node when it does not
// answer), then a folder panel starting in lastFolder, which keeps the chosen folder, then the
// scan behind a cancellable wait window.
void SendFolderToNode(const _SERVERLIST& node, std::string& lastFolder);

// Scans one folder level (strPath ends in "/") and queues one job per series of its files,
// then each subfolder in turn. Every level echoes the node first; a node that stops answering
// cancels the wait window and so the whole scan. nCount counts the folders visited. A follower
// gives its record, which every job carries and which hears why the scan stopped, and a count
// of the files queued.
void sendFolderToCStore(const CStringA& strAETitle, const CStringA& strHost, unsigned int nPort,
                        const std::string& strPath, NSWaitCancel& wait, unsigned int& nCount,
                        const std::shared_ptr<MCSendProgress>& progress = nullptr, uint64_t* pnQueued = nullptr);

// The send procedure of the database windows: the picker, then one job per series of the
// stored files that fileNames lists; a series none of whose files can be read ends it.
using SeriesFileNames = std::function<bool(std::vector<CStringA>& paths, long long nSeriesKey)>;
void SendStoredSeriesToCStoreSCP(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames);
// The database windows' Send button: a warning when no node is configured, else the procedure.
void SendStoredSeriesWithNodeCheck(const std::vector<NSDBSeries>& series, const SeriesFileNames& fileNames);
