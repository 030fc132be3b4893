#include "network/MCServiceCU.h"

#include "core/Portability.h"
#include "network/MCNetAAssociate.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{
constexpr long RECEIVE_CHUNK = 16384;
constexpr int CONNECT_WAIT_MS = 5000;

CStringA Rule(int count)
{
    return CStringA('=', count);
}

void Put16(std::vector<unsigned char>& out, size_t at, uint64_t value)
{
    out[at] = static_cast<unsigned char>(value >> 8);
    out[at + 1] = static_cast<unsigned char>(value);
}

// Appends one role selection sub-item per class to the user information item (the last item
// of the request) and corrects the lengths. False when the request does not end with one.
bool AddProviderRoles(std::vector<unsigned char>& pdu, const std::vector<CStringA>& classes)
{
    size_t item = 74;
    size_t user = 0;
    while (item + 4 <= pdu.size())
    {
        user = item;
        item += 4 + ((static_cast<size_t>(pdu[item + 2]) << 8) | pdu[item + 3]);
    }
    if (item != pdu.size() || user == 0 || pdu[user] != 0x50)
        return false;
    for (const CStringA& uid : classes)
    {
        const size_t length = static_cast<size_t>(uid.GetLength());
        const size_t at = pdu.size();
        pdu.resize(at + 8 + length);
        pdu[at] = 0x54;
        pdu[at + 1] = 0;
        Put16(pdu, at + 2, length + 4);
        Put16(pdu, at + 4, length);
        std::memcpy(pdu.data() + at + 6, static_cast<const char*>(uid), length);
        pdu[at + 6 + length] = 0; // not the requester of the storage
        pdu[at + 7 + length] = 1; // its provider
    }
    const uint64_t userLength = pdu.size() - user - 4;
    if (userLength > 0xFFFF)
        return false;
    Put16(pdu, user + 2, userLength);
    const uint64_t pduLength = pdu.size() - 6;
    for (int i = 0; i < 4; ++i)
        pdu[2 + static_cast<size_t>(i)] = static_cast<unsigned char>(pduLength >> (24 - 8 * i));
    return true;
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}
} // namespace

MCServiceCU::MCServiceCU(CStringA strPeerAETitle, bool bTLS) : MCService(strPeerAETitle)
{
    m_strRole = "SCU";
    CStringA banner = Rule(65) + "\r\n";
    banner += DNL_GetApplication() + " (" + DNL_GetApplicationVersion() + (bTLS ? ") TLS" : ")");
    banner += " - Message Contents\r\n";
    banner += Rule(65) + "\r\n\r\n";
    CStringA folder;
    folder.Format("# Image Folder: %s\r\n\r\n", static_cast<const char*>(DNL_GetImageFolder()));
    m_strLogMessage = banner + folder;
}

MCServiceCU::~MCServiceCU()
{
    // A socket handed over by the caller stays the caller's to close.
    if (!m_bOwnSocket)
        ReleaseSocket();
    Close();
}

bool MCServiceCU::Connect(const char* szHost, unsigned int nPort)
{
    return Connect(szHost, nPort, g_nTimeOut);
}

bool MCServiceCU::Connect(const char* szHost, unsigned int nPort, unsigned int nTimeOut)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    AdoptSocket(s);
    bool connected = false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    // Only a dotted address is taken: no name is ever looked up.
    if (nPort <= 0xFFFF && szHost && inet_pton(AF_INET, szHost, &address.sin_addr) == 1 && SetBlocking(s, false))
    {
        (void)connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd fd = {s, POLLOUT, 0};
        int ready = -1;
        do
            ready = poll(&fd, 1, CONNECT_WAIT_MS);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        connected = ready == 1 && (fd.revents & POLLOUT) && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0 && SetBlocking(s, true);
    }
    if (!connected)
    {
        SetServiceResult("Failed");
        Close();
        MCServicePool::UpdateServiceData(this);
        return false;
    }
    SetConnectionStatus("Connected");
    timeval limit = {static_cast<time_t>(nTimeOut), 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return true;
}

bool MCServiceCU::RequestAAssociate(CStringA strService, std::vector<MCPresentationContext> vContexts)
{
    (void)strService;
    return SendAAssociateRQ(std::move(vContexts));
}

bool MCServiceCU::SendAAssociateRQ(std::vector<MCPresentationContext> vContexts)
{
    if (!IsConnected())
        return false;
    CStringA line;
    line.Format("# Sending A-ASSOCIATE-RQ to AE Title \"%s\"...\r\n", static_cast<const char*>(m_strPeerAETitle));
    m_strLogMessage += line;
    MCNetAAssociate builder;
    std::unique_ptr<MCNetData> built(builder.CreateAAssociateRQ(DNL_GetAETitle(), m_strPeerAETitle, vContexts));
    std::vector<unsigned char> pdu;
    if (built && built->GetData())
        pdu.assign(built->GetData(), built->GetData() + built->GetDataSize());
    if (!m_vProviderRoleClasses.empty() && !AddProviderRoles(pdu, m_vProviderRoleClasses))
        pdu.clear();
    const long size = static_cast<long>(pdu.size());
    if (size > 0 && Send(pdu.data(), size, 0) == size)
    {
        for (const MCPresentationContext& context : vContexts)
        {
            line.Format("    - Presentation Context %d: %s\r\n", context.nID,
                        static_cast<const char*>(context.strAbstractSyntax));
            m_strLogMessage += line;
            int n = 1;
            for (const CStringA& syntax : context.vTransferSyntaxes)
            {
                line.Format("        - Proposed transfer syntax %d: %s\r\n", n++, static_cast<const char*>(syntax));
                m_strLogMessage += line;
            }
        }
        AppendLogMessage("\r\n    - A-ASSOCIATE-RQ was sent\r\n\r\n# Waiting for A-ASSOCIATE-AC...\r\n");
        return true;
    }
    AppendLogMessage("    - A-ASSOCIATE-RQ was NOT sent\r\n\r\n");
    return false;
}

bool MCServiceCU::SendMessage(MCNetData* lpMessage)
{
    std::unique_ptr<MCNetData> message(lpMessage);
    const long size = message ? static_cast<long>(message->GetDataSize()) : 0;
    return size > 0 && Send(message->GetData(), size, 0) == size;
}

CStringA MCServiceCU::PeerLine(const char* szFormat) const
{
    CStringA line;
    line.Format(szFormat, static_cast<const char*>(m_strPeerAETitle));
    return line;
}

void MCServiceCU::AppendFramedNotice(const char* szNotice)
{
    m_strLogMessage += CStringA("\r\n") + Rule(42) + "\r\n" + szNotice + Rule(42) + "\r\n\r\n";
}

CStringA MCServiceCU::ListText(MCNetFieldArray& list)
{
    if (list.GetFieldCount() == 0)
        return CStringA();
    return list.ToString() + "\r\n";
}

bool MCServiceCU::WaitForResponse(const char* szDumpName, const char* szAbortNotice, std::vector<unsigned char>& buffer,
                                  const WaitParser& parse, bool bCheckInterruptFirst)
{
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[RECEIVE_CHUNK]);
    if (!chunk)
    {
        InsertLog("Memory allocation error");
        return false;
    }
    for (;;)
    {
        const uint64_t start = GetTickCount64();
        if (m_strAction.IsEmpty())
            SetAction("Waiting for data...");
        if (bCheckInterruptFirst && m_bInterrupted)
            return false;
        const long received = Receive(chunk.get(), RECEIVE_CHUNK, 0);
        if (received <= 0)
        {
            NothingReceived(GetTickCount64() - start >= static_cast<uint64_t>(g_nTimeOut) * 1000);
            if (m_bDebugMode)
                WriteCompleteDumpFile(szDumpName, buffer.data(), buffer.size());
            return false;
        }
        if (buffer.size() + static_cast<uint64_t>(received) > MAX_RESPONSE_BUFFER)
        {
            InsertLog("Memory allocation error");
            return false;
        }
        buffer.insert(buffer.end(), chunk.get(), chunk.get() + received);
        if (m_bDebugMode)
            WriteCompleteDumpFile(szDumpName, buffer.data(), buffer.size());
        if (buffer[0] == 0x07)
        {
            buffer.clear();
            m_strServiceResult = "Failed";
            if (szAbortNotice)
            {
                AppendFramedNotice(szAbortNotice);
                CStringA event(szAbortNotice);
                event.Replace("### ", "");
                event.Replace("\r\n", "");
                InsertLog(event);
            }
            MCServicePool::UpdateServiceData(this);
            return false;
        }
        switch (parse(buffer))
        {
            case WaitStep::Done: return true;
            case WaitStep::Failed: return false;
            case WaitStep::More:
                if (m_bInterrupted)
                    return false;
                break;
        }
    }
}

bool MCServiceCU::GetAAssociateAC()
{
    std::vector<unsigned char> buffer;
    MCNetAAssociate parser;
    return WaitForResponse(
        "AAssociateAC", "### Association request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            CStringA line;
            if (parser.GetAAssociateACMessage(bytes.data(), bytes.size(), m_bInterrupted, m_vPresentationContexts))
            {
                line.Format("    - A-ASSOCIATE-AC was received from AE Title \"%s\"\r\n",
                            static_cast<const char*>(m_strPeerAETitle));
                m_strLogMessage += line;
                for (const MCPresentationContext& context : m_vPresentationContexts)
                {
                    line.Format("    - Presentation Context %d\r\n", context.nID);
                    m_strLogMessage += line;
                    int n = 1;
                    for (const CStringA& syntax : context.vTransferSyntaxes)
                    {
                        line.Format("        - Accepted transfer syntax %d: %s\r\n", n++,
                                    static_cast<const char*>(syntax));
                        m_strLogMessage += line;
                    }
                }
                m_nMaximumLength = parser.GetMaximumLength();
                AppendLogMessage("\r\n");
                return WaitStep::Done;
            }
            if (parser.IsRejected())
            {
                AppendLogMessage("    - Association is rejected by the server\r\n\r\n");
                return WaitStep::Failed;
            }
            if (parser.IsAssociateMsg() && parser.IsPartialData())
                return m_bInterrupted ? WaitStep::Failed : WaitStep::More;
            if (parser.IsAssociateMsg())
                AppendLogMessage("    - I cannot associate (unknown error)\r\n\r\n");
            else
                AppendLogMessage("    - A-ASSOCIATE-AC was expected, unknown response was received\r\n\r\n");
            return WaitStep::Failed;
        });
}

bool MCServiceCU::OpenAssociation(CStringA strService, std::vector<MCPresentationContext> vContexts)
{
    InsertLog("Sending A-ASSOCIATE-RQ");
    if (!RequestAAssociate(strService, std::move(vContexts)))
    {
        InsertLog("A-ASSOCIATE-RQ was NOT sent");
        return false;
    }
    InsertLog("A-ASSOCIATE-RQ was sent");
    InsertLog("Receiving A-ASSOCIATE-AC");
    if (!GetAAssociateAC())
    {
        InsertLog("A-ASSOCIATE-AC was NOT received");
        return false;
    }
    InsertLog("A-ASSOCIATE-AC was received");
    return true;
}

bool MCServiceCU::RequestARelease(CStringA strService)
{
    (void)strService;
    bool released = false;
    InsertLog("Sending A-RELEASE-RQ");
    if (!SendAReleaseRQ())
        InsertLog("A-RELEASE-RQ was NOT sent");
    else
    {
        InsertLog("A-RELEASE-RQ was sent");
        InsertLog("Receiving A-RELEASE-RSP");
        if (!GetAReleaseAC())
            InsertLog("A-RELEASE-RSP was NOT received");
        else
        {
            InsertLog("A-RELEASE-RSP was received");
            released = true;
        }
    }
    // A socket handed over by the caller is never closed here.
    ReleaseSocket();
    return released;
}

bool MCServiceCU::SendAReleaseRQ()
{
    if (!IsConnected())
        return false;
    CStringA line;
    line.Format("# Sending A-RELEASE-RQ to AE Title \"%s\"...\r\n", static_cast<const char*>(m_strPeerAETitle));
    m_strLogMessage += line;
    unsigned char pdu[10];
    CreateAReleasePDU(0x05, pdu);
    if (Send(pdu, sizeof pdu, 0) == static_cast<long>(sizeof pdu))
    {
        AppendLogMessage("    - A-RELEASE-RQ was sent\r\n\r\n# Waiting for A-RELEASE-AC...\r\n");
        return true;
    }
    AppendLogMessage("    - A-RELEASE-RQ was NOT sent\r\n\r\n");
    return false;
}

bool MCServiceCU::GetAReleaseAC()
{
    std::vector<unsigned char> buffer;
    return WaitForResponse(
        "AReleaseAC", nullptr, buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            if (bytes[0] == 0x06)
            {
                if (bytes.size() < 10)
                    return WaitStep::More;
                CStringA line;
                line.Format("    - A-RELEASE-AC was received from AE Title \"%s\"\r\n\r\n",
                            static_cast<const char*>(m_strPeerAETitle));
                AppendLogMessage(line);
                return WaitStep::Done;
            }
            AppendLogMessage("    - A-RELEASE-AC was expected, unknown response was received\r\n\r\n");
            return WaitStep::Failed;
        },
        true);
}

bool MCServiceCU::ReadRetrieveResponse(MCNetFieldArray& response, uint32_t& nRemaining, uint32_t& nCompleted,
                                       uint32_t& nFailed, bool& bPending)
{
    for (const MCNetField* field : response.m_vFields)
    {
        if (field->m_nGroup != 0x0000 || !field->m_pData || field->GetDataSize() == 0)
            continue;
        const unsigned int value = field->ToULong();
        if (field->m_nElement == 0x1020)
            nRemaining = value;
        else if (field->m_nElement == 0x0900)
        {
            if ((value & 0xF000) == 0xA000 || (value & 0xF000) == 0xC000)
                return false;
            // Only FF00H and FF01H promise more responses; a warning such as B000H is final.
            bPending = value == 0xFF00 || value == 0xFF01;
        }
        else if (field->m_nElement == 0x1021)
            nCompleted = value;
        else if (field->m_nElement == 0x1022)
            nFailed = value;
    }
    return true;
}

void MCServiceCU::LogRetrieveProgress(uint32_t nCompleted, uint32_t nRemaining)
{
    CStringA line;
    line.Format("%u completed file(s)", nCompleted);
    InsertLog(line);
    line.Format("%u remaining File(s)", nRemaining);
    InsertLog(line);
    line.Format("#  %u completed file(s)\r\n\r\n", nCompleted);
    m_strLogMessage += line;
}

void MCServiceCU::AppendNotReceived(uint32_t nFailed)
{
    CStringA block = CStringA("\r\n") + Rule(42) + "\r\n### Files were NOT received\r\n";
    if (nFailed != 0)
    {
        CStringA line;
        line.Format("    - Failed operations: %u\r\n", nFailed);
        block += line;
    }
    AppendLogMessage(block + Rule(42) + "\r\n\r\n");
}

bool MCServiceCU::ReleaseWithOutcome(CStringA strService, bool bSucceeded)
{
    if (!RequestARelease(strService))
    {
        SetServiceResult("Failed");
        return false;
    }
    SetServiceResult(bSucceeded ? "Succeeded" : "Failed");
    return bSucceeded;
}
