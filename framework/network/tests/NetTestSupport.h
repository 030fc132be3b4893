#pragma once

// What the network tests share: loopback sockets on ports the system picks and reading whole
// PDUs with a bounded wait; DCMTK's tools run beside the test through testsupport.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/tests/TestSupport.h"
#include "network/MCNetAAssociate.h"
#include "network/MCNetData.h"
#include "network/MCNetMessage.h"
#include "network/NetGlobals.h"
#include "network/NetRequests.h"
#include "network/MCService.h"
#include "network/MCPresentationContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nettest
{

// The requesters' time-out set for one test and put back when it ends, also when an
// assertion ends it early (later tests of the program would wait on the short value).
class ScopedTimeOut
{
public:
    explicit ScopedTimeOut(unsigned int nSeconds) : m_nSaved(g_nTimeOut) { g_nTimeOut = nSeconds; }
    ~ScopedTimeOut() { g_nTimeOut = m_nSaved; }
    ScopedTimeOut(const ScopedTimeOut&) = delete;
    ScopedTimeOut& operator=(const ScopedTimeOut&) = delete;

private:
    unsigned int m_nSaved;
};

// The UIDs the network tests propose most.
constexpr const char* VERIFICATION = "1.2.840.10008.1.1";
constexpr const char* CT_STORAGE = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* IMPLICIT_LE = "1.2.840.10008.1.2";
constexpr const char* EXPLICIT_LE = "1.2.840.10008.1.2.1";
constexpr const char* DEFLATED_LE = "1.2.840.10008.1.2.1.99";

// The bytes of a followed by those of b.
inline std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A listening socket on 127.0.0.1 and a port chosen by the system.
class Listener
{
public:
    Listener()
    {
        m_nSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_nSocket < 0 || bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_nSocket, 4) != 0 || getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short Port() const { return m_nPort; }
    // The next connection, or -1 when none comes within the time.
    int Accept(int timeoutMs = 10000)
    {
        pollfd fd = {m_nSocket, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) != 1)
            return -1;
        return accept(m_nSocket, nullptr, nullptr);
    }

private:
    int m_nSocket = -1;
    unsigned short m_nPort = 0;
};

// A port that was free a moment ago, for a peer tool that must bind it itself.
inline unsigned short FreePort()
{
    Listener probe;
    return probe.Port();
}

// A connection to 127.0.0.1:port, retried while the peer starts (at most timeoutMs).
inline int ConnectLoopback(unsigned short port, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        {
            timeval limit = {10, 0};
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            return s;
        }
        close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Peer tools (storescp, dcmqrscp ...) run beside the test through the shared support.
using testsupport::BackgroundTool;

// DCMTK's storage provider (the storescp program given) on a free port, writing what it
// receives into the folder; options go before the port (such as "+xa", every syntax it knows).
class StoreSCP
{
public:
    StoreSCP(const std::string& tool, const std::string& folder, const std::string& aeTitle = "STORESCP",
             const std::vector<std::string>& options = {})
        : m_nPort(FreePort()), m_tool(Arguments(tool, folder, aeTitle, options, m_nPort), folder + "/storescp.log")
    {
    }
    unsigned short Port() const { return m_nPort; }
    // True once it accepts connections (it may still be starting), within ten seconds. A bare
    // connection needs no calling AE title, so this works before the library has one.
    bool Ready() const
    {
        if (!m_tool.Started())
            return false;
        const int s = ConnectLoopback(m_nPort);
        if (s < 0)
            return false;
        close(s);
        return true;
    }

private:
    static std::vector<std::string> Arguments(const std::string& tool, const std::string& folder,
                                              const std::string& aeTitle, const std::vector<std::string>& options,
                                              unsigned short port)
    {
        std::vector<std::string> args = {tool, "-aet", aeTitle, "-od", folder};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(std::to_string(port));
        return args;
    }

    unsigned short m_nPort;
    BackgroundTool m_tool;
};

inline bool SendAll(int s, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t sent = send(s, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// One whole PDU (header and body); empty when the peer closes or the wait runs out.
inline std::vector<unsigned char> ReadPDU(int s)
{
    std::vector<unsigned char> pdu(6);
    auto readExactly = [s](unsigned char* into, size_t size)
    {
        while (size > 0)
        {
            const ssize_t got = recv(s, into, size, 0);
            if (got <= 0)
                return false;
            into += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    };
    if (!readExactly(pdu.data(), 6))
        return {};
    const uint64_t length = (uint64_t(pdu[2]) << 24) | (uint64_t(pdu[3]) << 16) | (uint64_t(pdu[4]) << 8) | pdu[5];
    if (length > (1u << 24))
        return {};
    pdu.resize(6 + length);
    if (!readExactly(pdu.data() + 6, length))
        return {};
    return pdu;
}

// Receives on the association into received until whole answers true for the bytes gathered,
// at most maxReads receives; false when the peer closes or goes silent, or the parser says the
// bytes can never become a whole message.
inline bool ReceiveAssociateMessage(MCService& association, std::vector<unsigned char>& received, int maxReads,
                                    const MCNetAAssociate& parser,
                                    const std::function<bool(const std::vector<unsigned char>&)>& whole)
{
    for (int reads = 0; reads < maxReads; ++reads)
    {
        unsigned char chunk[16384];
        const long got = association.Receive(chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        received.insert(received.end(), chunk, chunk + got);
        if (whole(received))
            return true;
        if (!parser.IsPartialData())
            return false;
    }
    return false;
}

// A presentation context of the ID, the abstract syntax and the transfer syntaxes in order.
inline MCPresentationContext Context(unsigned char id, const char* abstract, const std::vector<const char*>& syntaxes)
{
    MCPresentationContext context;
    context.nID = id;
    context.strAbstractSyntax = abstract;
    for (const char* syntax : syntaxes)
        context.vTransferSyntaxes.push_back(syntax);
    return context;
}

// The bytes of a builder's result, which is deleted.
inline std::vector<unsigned char> ToBytes(MCNetData* data)
{
    std::unique_ptr<MCNetData> owned(data);
    return std::vector<unsigned char>(owned->GetData(), owned->GetData() + owned->GetDataSize());
}

inline uint32_t Get32(const std::vector<unsigned char>& b, size_t at)
{
    return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) | (uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
}

struct PDV
{
    unsigned char contextID;
    unsigned char control;
    std::vector<unsigned char> value;
};

// The PDVs of a buffer of P-DATA-TF PDUs, one PDV per PDU as the builders write them.
inline std::vector<PDV> SplitPDUs(const std::vector<unsigned char>& bytes)
{
    std::vector<PDV> pdvs;
    for (size_t pos = 0; pos + 12 <= bytes.size(); pos += 6 + Get32(bytes, pos + 2))
        pdvs.push_back(
            {bytes[pos + 10], bytes[pos + 11],
             std::vector<unsigned char>(bytes.begin() + static_cast<long>(pos + 12),
                                        bytes.begin() + static_cast<long>(pos + 6 + Get32(bytes, pos + 2)))});
    return pdvs;
}

// Our own bytes to the provider: an association requested by hand and messages built with
// the message layer, for what DCMTK's tools never send.
class RawPeer
{
public:
    explicit RawPeer(unsigned short port) : m_nSocket(nettest::ConnectLoopback(port)) {}
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Send(const std::vector<unsigned char>& bytes)
    {
        return nettest::SendAll(m_nSocket, bytes.data(), bytes.size());
    }
    std::vector<unsigned char> Read() { return nettest::ReadPDU(m_nSocket); }
    // We send nothing more; the provider still sees our reads.
    void HalfClose() { shutdown(m_nSocket, SHUT_WR); }
    // True when the provider closed the connection (within the socket's wait).
    bool ClosedByPeer()
    {
        unsigned char byte = 0;
        return recv(m_nSocket, &byte, 1, 0) == 0;
    }
    void Close()
    {
        if (m_nSocket >= 0)
            close(m_nSocket);
        m_nSocket = -1;
    }

    // Proposes the contexts (verification in implicit VR when none are given); true when the
    // answer is an A-ASSOCIATE-AC.
    bool Associate(std::vector<MCPresentationContext> contexts = {})
    {
        const std::vector<unsigned char> ac = Request(contexts);
        return !ac.empty() && ac[0] == 0x02;
    }
    // Sends the A-ASSOCIATE-RQ and returns the answer PDU (empty when none came).
    std::vector<unsigned char> Request(std::vector<MCPresentationContext> contexts = {},
                                       const char* calledAETitle = "VISTREL", const char* applicationContext = nullptr)
    {
        if (contexts.empty())
            contexts.push_back({1, "1.2.840.10008.1.1", {"1.2.840.10008.1.2"}});
        MCNetAAssociate associate;
        if (applicationContext)
            std::snprintf(associate.m_szApplicationContextName, sizeof associate.m_szApplicationContextName, "%s",
                          applicationContext);
        std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ("RAWPEER", calledAETitle, contexts));
        if (!rq || !Send(std::vector<unsigned char>(rq->GetData(), rq->GetData() + rq->GetDataSize())))
            return {};
        return Read();
    }

private:
    int m_nSocket = -1;
};

// Accepts one connection, reads the A-ASSOCIATE-RQ, answers with an A-ASSOCIATE-AC (or the
// reply the test gives) and then runs the script on the socket.
class ScriptedPeer
{
public:
    using Script = std::function<void(int socket)>;

    explicit ScriptedPeer(Script script, std::vector<unsigned char> reply = {})
        : m_script(std::move(script)), m_reply(std::move(reply))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() { m_thread.join(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    unsigned short Port() const { return m_listener.Port(); }

private:
    void Run()
    {
        const int s = m_listener.Accept();
        if (s < 0)
            return;
        timeval limit = {10, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::vector<unsigned char> rq = ReadPDU(s);
        if (!rq.empty())
        {
            std::vector<unsigned char> reply = m_reply;
            if (reply.empty())
            {
                MCNetAAssociate parser;
                _A_ASSOCIATE_RQ fixed = {};
                MCNetAssociationData data;
                uint64_t used = 0;
                std::atomic<bool> stop{false};
                if (parser.GetAAssociateRQMessage(rq.data(), rq.size(), stop, fixed, data, used))
                    reply = ToBytes(parser.CreateAAssociateAC(fixed, data));
            }
            SendAll(s, reply.data(), reply.size());
            if (m_script)
                m_script(s);
        }
        close(s);
    }

    Listener m_listener;
    Script m_script;
    std::vector<unsigned char> m_reply;
    std::thread m_thread;
};

// Reads a C-FIND request (command and identifier) and answers it as a node that refuses or
// breaks off a query would: one pending response per match (Patient ID "ID0", "ID1" ...),
// then the final response with the status; then it answers the release.
inline ScriptedPeer::Script FindAnswers(int matches, unsigned short finalStatus, std::string errorComment = {})
{
    return [matches, finalStatus, errorComment](int s)
    {
        std::vector<unsigned char> command = ReadPDU(s);
        if (command.size() < 12)
            return;
        // The command's own PDV; the identifier may follow in the same PDU or the next.
        const size_t pdv = (size_t{command[6]} << 24) | (size_t{command[7]} << 16) | (command[8] << 8) | command[9];
        if (10 + pdv >= command.size())
            ReadPDU(s);
        MCNetFieldArray request;
        request.FillFromBuffer(0, command.data() + 12,
                               static_cast<unsigned long>(std::min(command.size(), 10 + pdv) - 12));
        std::vector<unsigned char> out;
        for (int k = 0; k < matches; ++k)
        {
            MCNetFieldArray pending = netmessage::ResponseCommand(request, 0x8020, 0x0102, 0xFF00);
            netmessage::SetGroupLength(pending);
            netmessage::AppendMessage(out, pending, 0, 1, netmessage::CONTROL_COMMAND, 0);
            MCNetFieldArray match;
            netmessage::SetText(match, 0x0008, 0x0052, "STUDY");
            netmessage::SetText(match, 0x0010, 0x0020, ("ID" + std::to_string(k)).c_str());
            netmessage::SetText(match, 0x0020, 0x000D, ("1.2.826.0.1.3680043.9999.7" + std::to_string(k)).c_str());
            netmessage::AppendMessage(out, match, 0, 1, netmessage::CONTROL_DATA_SET, 0);
        }
        MCNetFieldArray final = netmessage::ResponseCommand(request, 0x8020, 0x0101, finalStatus);
        if (!errorComment.empty())
            netmessage::SetText(final, 0x0000, 0x0902, errorComment.c_str());
        netmessage::SetGroupLength(final);
        netmessage::AppendMessage(out, final, 0, 1, netmessage::CONTROL_COMMAND, 0);
        SendAll(s, out.data(), out.size());
        const std::vector<unsigned char> release = ReadPDU(s);
        const std::vector<unsigned char> rp = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
        if (!release.empty() && release[0] == 0x05)
            SendAll(s, rp.data(), rp.size());
    };
}

} // namespace nettest
