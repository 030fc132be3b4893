#pragma once

// A provider association on a socket the test accepts itself, a fresh study database and
// log folder per test, and small DICOM files made with DCMTK's dump2dcm.

#include "core/tests/TestSupport.h"
#include "database/tests/DatabaseTestSupport.h"
#include "network/MCServiceCP.h"
#include "network/NetGlobals.h"
#include "network/NetNodes.h"
#include "network/NetSettings.h"
#include "network/tests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace provtest
{

// The engine's database (a fresh copy of the template) and log folder point into a test
// folder while this lives.
class Storage : public dbtest::TestDatabase
{
public:
    Storage()
    {
        std::filesystem::create_directory(Folder().File("logs"));
        DNL_SetLogFolder(Folder().File("logs").c_str());
        // The peers of these tests are not in the node list unless a test puts them there.
        DNL_SetAcceptUnknownQueries(true);
    }
    ~Storage()
    {
        DNL_SetAcceptUnknownQueries(false);
        DNL_SetLogFolder("");
        DNL_InitDBase("", "");
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The stored file of an instance, as the database names it ("" when it has none).
    std::string StoredPath(const std::string& sop) const
    {
        std::string path = Query("select IMAGE_PATH_NAME from IMAGE where SOP_INSTANCE_UID = '" + sop + "'");
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }
};

// What an association left behind when its constructor returned, and what the connection
// thread's steps gave.
struct Outcome
{
    std::string result;
    std::string log;
    unsigned int totalFiles = 0;
    unsigned int failedFiles = 0;
    unsigned long storedFiles = 0;
    bool updated = false;
    unsigned int requestType = 0;
};

// Accepts one connection on a free port and runs a provider association on it in a thread,
// then the connection thread's post-processing (beforeUpdate runs on that thread just before
// the database step).
class Provider
{
public:
    explicit Provider(std::function<void(MCServiceCP&)> after = {}, std::function<void()> beforeUpdate = {})
    {
        m_thread = std::thread(
            [this, after, beforeUpdate]()
            {
                const int s = m_listener.Accept(30000);
                if (s < 0)
                    return;
                sockaddr_in peer = {};
                peer.sin_family = AF_INET;
                peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                MCServiceCP association(s, peer, nullptr);
                m_outcome.result = static_cast<const char*>(association.GetServiceResult());
                m_outcome.totalFiles = association.GetTotalFiles();
                m_outcome.failedFiles = association.GetFailedFilesWritten();
                m_outcome.storedFiles = association.GetFileDataCount();
                m_outcome.requestType = association.GetRequestType();
                if (beforeUpdate)
                    beforeUpdate();
                m_outcome.updated = association.UpdateDatabase();
                if (after)
                    after(association);
                m_outcome.log = static_cast<const char*>(association.GetLogMessage());
            });
    }
    ~Provider() { Finish(); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    std::string Port() const { return std::to_string(m_listener.Port()); }
    unsigned short PortNumber() const { return m_listener.Port(); }
    const Outcome& Finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_outcome;
    }

private:
    nettest::Listener m_listener;
    std::thread m_thread;
    Outcome m_outcome;
};

// A node of the node list on this host.
inline _SERVERLIST Node(const char* aeTitle, unsigned short port)
{
    _SERVERLIST node;
    std::strncpy(node.szAETitle, aeTitle, sizeof node.szAETitle - 1);
    std::strncpy(node.szHost, "127.0.0.1", sizeof node.szHost - 1);
    node.nPort = port;
    return node;
}

struct Identity
{
    std::string patientName = "DOE^JANE";
    std::string patientID = "P1";
    std::string study = "1.2.826.0.1.3680043.2.1143.1";
    std::string series = "1.2.826.0.1.3680043.2.1143.1.1";
    std::string sop = "1.2.826.0.1.3680043.2.1143.1.1.1";
    std::string modality = "CT";
    int bitsStored = 16;
    std::string description;            // Study Description, left out when empty
    std::string studyDate = "20240102"; // left out when empty
    int instance = 1;
};

// A small CT file written by dump2dcm; the path comes back.
inline std::string MakeFile(const testsupport::TempFolder& folder, const Identity& id, const std::string& name)
{
    const std::string dump = "(0008,0005) CS [ISO_IR 100]\n"
                             "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
                             "(0008,0018) UI [" +
                             id.sop + "]\n" +
                             (id.studyDate.empty() ? std::string() : "(0008,0020) DA [" + id.studyDate + "]\n") +
                             "(0008,0060) CS [" + id.modality + "]\n" +
                             (id.description.empty() ? std::string() : "(0008,1030) LO [" + id.description + "]\n") +
                             "(0010,0010) PN [" + id.patientName + "]\n(0010,0020) LO [" + id.patientID +
                             "]\n"
                             "(0020,000d) UI [" +
                             id.study + "]\n(0020,000e) UI [" + id.series +
                             "]\n"
                             "(0020,0013) IS [" +
                             std::to_string(id.instance) +
                             "]\n"
                             "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
                             "(0028,0100) US 16\n(0028,0101) US " +
                             std::to_string(id.bitsStored) + "\n(0028,0102) US " + std::to_string(id.bitsStored - 1) +
                             "\n(0028,0103) US 0\n"
                             "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
    const std::string text = folder.File(name + ".txt");
    const std::string file = folder.File(name + ".dcm");
    testsupport::WriteBytes(text, dump);
    const auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", text, file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return file;
}

} // namespace provtest

#include "network/MCNetAAssociate.h"
#include "network/MCNetMessage.h"

namespace provtest
{

// What the network tests share is part of the provider tests' own names.
using namespace nettest;

// One command (and a data set when given) as P-DATA-TF PDUs on a context.
inline std::vector<unsigned char> Message(MCNetFieldArray command, unsigned char contextID = 1,
                                          const std::vector<unsigned char>* dataSet = nullptr)
{
    netmessage::SetGroupLength(command);
    std::vector<unsigned char> out;
    netmessage::AppendMessage(out, command, 0, contextID, netmessage::CONTROL_COMMAND, 0);
    if (dataSet)
        netmessage::AppendPDVs(out, contextID, netmessage::CONTROL_DATA_SET, dataSet->data(), dataSet->size(), 0);
    return out;
}

// A request command with a Command Field, Message ID and Data Set Type.
inline MCNetFieldArray Command(unsigned short field, unsigned short messageID, unsigned short dataSetType,
                               const char* sopClass = "1.2.840.10008.1.1")
{
    return netmessage::RequestCommand(sopClass, field, messageID, nullptr, -1, dataSetType);
}

// The first command of a received buffer.
inline MCNetFieldArray ReadCommand(const std::vector<unsigned char>& bytes)
{
    MCNetFieldArray command;
    unsigned char contextID = 0;
    bool partial = false;
    netmessage::ReadRequest(bytes.data(), bytes.size(), command, contextID, nullptr, 0, partial);
    return command;
}

inline int Value(const MCNetFieldArray& command, unsigned short element)
{
    return netmessage::CommandValue(command, element);
}

inline const std::vector<unsigned char> ReleaseRQ = {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0};

// The answer of each presentation context of an A-ASSOCIATE-AC: ID, result, transfer syntax.
struct ContextAnswer
{
    unsigned char id;
    unsigned char result;
    std::string syntax;
};
inline std::vector<ContextAnswer> ContextAnswers(const std::vector<unsigned char>& ac)
{
    std::vector<ContextAnswer> answers;
    for (size_t pos = 74; pos + 4 <= ac.size();)
    {
        const size_t end = pos + 4 + ((size_t(ac[pos + 2]) << 8) | ac[pos + 3]);
        if (ac[pos] == 0x21 && end <= ac.size() && end >= pos + 12)
        {
            const size_t length = (size_t(ac[pos + 10]) << 8) | ac[pos + 11];
            answers.push_back({ac[pos + 4], ac[pos + 6],
                               std::string(ac.begin() + static_cast<long>(pos + 12),
                                           ac.begin() + static_cast<long>(std::min(end, pos + 12 + length)))});
        }
        pos = end;
    }
    return answers;
}

} // namespace provtest
