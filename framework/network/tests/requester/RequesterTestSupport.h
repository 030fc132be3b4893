#pragma once

// What the requester tests share: responses for the scripted peer (NetTestSupport.h) to play,
// and DCMTK's storage provider as the real peer.

#include "../NetTestSupport.h"

#include "network/MCNetAAssociate.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetMessage.h"
#include "network/NetGlobals.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace reqtest
{
using Bytes = std::vector<unsigned char>;

// Peers refuse an association without a calling AE title.
inline const bool OWN_AE_TITLE_SET = (DNL_SetAETitle("LUMORA"), true);

using nettest::ScriptedPeer;

// A response command to a received request command, in its own PDU.
inline Bytes ResponsePDU(const Bytes& requestPDU, unsigned short commandField, unsigned short status,
                         unsigned char contextID = 1)
{
    MCNetFieldArray request;
    if (requestPDU.size() > 12)
        request.FillFromBuffer(0, requestPDU.data() + 12, static_cast<unsigned long>(requestPDU.size() - 12));
    MCNetFieldArray response = netmessage::ResponseCommand(request, commandField, 0x0101, status);
    netmessage::SetGroupLength(response);
    Bytes out;
    netmessage::AppendMessage(out, response, 0, contextID, netmessage::CONTROL_COMMAND, 0);
    return out;
}

inline const Bytes RELEASE_RP = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
inline const Bytes ABORT = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};

// Answers an A-RELEASE-RQ when one comes.
inline void AnswerRelease(int s)
{
    const Bytes rq = nettest::ReadPDU(s);
    if (!rq.empty() && rq[0] == 0x05)
        nettest::SendAll(s, RELEASE_RP.data(), RELEASE_RP.size());
}

// DCMTK's storage provider on a free port, storing into folder/in (its log beside it).
class StoreProvider
{
public:
    explicit StoreProvider(const std::string& folder, const std::vector<std::string>& options = {})
        : m_nPort(nettest::FreePort()), m_strFolder(MakeFolder(folder + "/in")),
          m_tool(Args(m_strFolder, options, m_nPort), folder + "/storescp.log")
    {
    }
    unsigned short Port() const { return m_nPort; }
    bool Started() const { return m_tool.Started(); }
    const std::string& Folder() const { return m_strFolder; }

private:
    static std::string MakeFolder(const std::string& path)
    {
        std::filesystem::create_directories(path);
        return path;
    }
    static std::vector<std::string> Args(const std::string& folder, const std::vector<std::string>& options,
                                         unsigned short port)
    {
        std::vector<std::string> args = {LUMORA_TOOL_STORESCP, "-aet", "STORESCP", "-od", folder};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(std::to_string(port));
        return args;
    }
    unsigned short m_nPort;
    std::string m_strFolder;
    nettest::BackgroundTool m_tool;
};

// Echoes until the peer answers (it may still be starting), for at most ten seconds.
bool EchoWithin(unsigned short port, const char* aeTitle);

inline bool Contains(const CStringA& text, const char* part)
{
    return std::string(static_cast<const char*>(text)).find(part) != std::string::npos;
}

// The files of a folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
// One image of the archive fixture.
struct ArchiveImage
{
    const char* patientName;
    const char* patientID;
    const char* study;
    const char* series;
};

// Four 8-bit images in two studies of two patients (the first study has two series).
inline const std::vector<ArchiveImage> ARCHIVE = {
    {"DOE^JOHN", "PAT1", "1.2.826.0.1.3680043.9999.1", "1.2.826.0.1.3680043.9999.1.1"},
    {"DOE^JOHN", "PAT1", "1.2.826.0.1.3680043.9999.1", "1.2.826.0.1.3680043.9999.1.1"},
    {"DOE^JOHN", "PAT1", "1.2.826.0.1.3680043.9999.1", "1.2.826.0.1.3680043.9999.1.2"},
    {"ROE^JANE", "PAT2", "1.2.826.0.1.3680043.9999.2", "1.2.826.0.1.3680043.9999.2.1"},
};

// DCMTK's query/retrieve provider "QRSCP" over a database that dcmqridx filled with the
// archive fixture; the move destinations (AE title, port on 127.0.0.1) are its only peers.
class QueryRetrieveProvider
{
public:
    QueryRetrieveProvider(const std::string& folder, const std::vector<std::pair<std::string, unsigned short>>& peers);
    unsigned short Port() const { return m_nPort; }
    bool Started() const { return m_pTool && m_pTool->Started(); }
    // SOP Instance UIDs of the stored images, in fixture order.
    const std::vector<std::string>& Instances() const { return m_vInstances; }

private:
    unsigned short m_nPort = 0;
    std::vector<std::string> m_vInstances;
    std::unique_ptr<nettest::BackgroundTool> m_pTool;
};

// A query key: the element with its value (empty for universal matching).
inline MCNetField Key(unsigned short group, unsigned short element, const char* value)
{
    MCNetField field;
    field.AddField(group, element, static_cast<unsigned int>(std::strlen(value)),
                   reinterpret_cast<const unsigned char*>(value), ' ');
    return field;
}

// The trimmed text of an element of an identifier ("" when absent).
inline std::string ValueOf(const MCNetFieldArray& identifier, unsigned short group, unsigned short element)
{
    const MCNetField* field = identifier.GetField(group, element);
    if (!field)
        return "";
    std::string text = static_cast<const char*>(field->ToString());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}
} // namespace reqtest
