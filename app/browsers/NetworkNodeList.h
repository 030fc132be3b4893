#pragma once

// The node list file "servers.bcfg" of the configuration folder and the folders of the
// network tab, each kept as a folder URL in the user defaults.

#include "network/NetNodes.h"

#include <optional>
#include <string>
#include <vector>

namespace NetworkNodeList
{
constexpr const char* kConfigurationKey = "Merid Configuration Folder";
constexpr const char* kLogFilesKey = "Merid Log Files Folder";
constexpr const char* kFileName = "servers.bcfg";
constexpr size_t kHeaderSize = 16;
constexpr size_t kRecordSize = 516;

// The path of the folder URL stored under the key; nothing when none is stored.
std::optional<std::string> StoredFolder(const std::string& key);
void StoreFolder(const std::string& key, const std::string& folder);

// The whole file: header, then every node in order. The TLS flag is not stored.
std::vector<unsigned char> Encode(const std::vector<_SERVERLIST>& vcNodes);
// The complete records of a node list file, in file order, TLS cleared; nothing when the
// bytes are not a node list file. A partial last record is ignored.
std::optional<std::vector<_SERVERLIST>> Decode(const std::vector<unsigned char>& bytes);

// Writes the file into the folder through a temporary file, so a failed write keeps the old
// list. False when the folder is missing, the existing file is read-only or the file cannot be
// written.
bool WriteFile(const std::string& folder, const std::vector<_SERVERLIST>& vcNodes);
// Reads the file of the folder; nothing when the folder or file is missing, the file cannot be
// opened for reading and writing, or it is not a node list file.
std::optional<std::vector<_SERVERLIST>> ReadFile(const std::string& folder);

// A node of the engine from table values: texts cut to at most 255 bytes at a character
// boundary of their UTF-8, port cut to 32 bits.
_SERVERLIST MakeNode(const std::string& strAETitle, const std::string& strHost, long long nPort);
bool IsComplete(const _SERVERLIST& node);
} // namespace NetworkNodeList
