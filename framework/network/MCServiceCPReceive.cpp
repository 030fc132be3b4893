#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"
#include "network/NetGlobals.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint64_t LARGEST_RECEIVE_BUFFER = 4194304;
constexpr uint64_t SMALLEST_RECEIVE_BUFFER = 1024;

// A malloc'd buffer that grows by doubling, up to a bound.
class GrowingBuffer
{
public:
    ~GrowingBuffer() { std::free(m_pBytes); }
    bool Append(const unsigned char* bytes, uint64_t size, uint64_t limit)
    {
        if (size > limit || m_nSize > limit - size)
            return false;
        if (m_nSize + size > m_nCapacity)
        {
            uint64_t capacity = m_nCapacity ? m_nCapacity : 65536;
            while (capacity < m_nSize + size)
                capacity *= 2;
            auto* grown = static_cast<unsigned char*>(std::realloc(m_pBytes, capacity));
            if (!grown)
                return false;
            m_pBytes = grown;
            m_nCapacity = capacity;
        }
        std::memcpy(m_pBytes + m_nSize, bytes, size);
        m_nSize += size;
        return true;
    }
    unsigned char* Data() const { return m_pBytes; }
    uint64_t Size() const { return m_nSize; }

private:
    unsigned char* m_pBytes = nullptr;
    uint64_t m_nSize = 0;
    uint64_t m_nCapacity = 0;
};
} // namespace

unsigned char MCServiceCP::SyntaxCode(const CStringA& strTransferSyntax)
{
    static const struct
    {
        const char* uid;
        unsigned char code;
    } Codes[] = {{"1.2.840.10008.1.2", 0},      {"1.2.840.10008.1.2.2", 2},    {"1.2.840.10008.1.2.4.50", 3},
                 {"1.2.840.10008.1.2.4.70", 4}, {"1.2.840.10008.1.2.4.90", 5}, {"1.2.840.10008.1.2.4.91", 6}};
    for (const auto& entry : Codes)
        if (strTransferSyntax == entry.uid)
            return entry.code;
    return 1;
}

CStringA MCServiceCP::ContextTransferSyntax(unsigned char contextID) const
{
    for (const MCPresentationContext& context : m_clAssociationData.m_vPresentationContexts)
        if (context.nID == contextID)
        {
            if (!context.vTransferSyntaxes.empty() && !context.vTransferSyntaxes.front().IsEmpty())
                return context.vTransferSyntaxes.front();
            break;
        }
    return "1.2.840.10008.1.2";
}

bool MCServiceCP::GetReceivedData(const unsigned char* bytes, uint64_t size, MCNetFieldArray& command, MCNetData*& data)
{
    if (!bytes || size == 0)
        return false;
    netanalysis::Recognised found;
    found.contextID = m_nContextID;
    const bool complete = netanalysis::ParseMessage(bytes, size, command, data, found, &m_bInterrupted, false);
    m_bPartialData = found.partial;
    m_nContextID = found.contextID;
    if (bytes[0] == 0x04 && size >= 12)
    {
        m_nCommandField = found.commandField;
        m_nRequestType = found.kind;
        if (found.serviceName && m_strLastService != found.serviceName)
        {
            m_strLastService = found.serviceName;
            m_strService = found.serviceName;
            provlinks::ServiceChanged(this);
        }
    }
    else if (bytes[0] == 0x05 || bytes[0] == 0x07)
        m_nRequestType = found.kind;
    else if (found.failed)
        m_nRequestType = SERVICE_NONE;
    if (complete && found.end < size)
        m_vCarried.assign(bytes + found.end, bytes + size);
    MCServicePool::UpdateServiceData(this);
    return complete && !found.failed;
}

bool MCServiceCP::GetServiceRQ(MCNetFieldArray& command, MCNetData*& data)
{
    unsigned char* receive = nullptr;
    uint64_t receiveSize = LARGEST_RECEIVE_BUFFER;
    while (!receive && receiveSize >= SMALLEST_RECEIVE_BUFFER)
        if (!(receive = static_cast<unsigned char*>(std::malloc(receiveSize))))
            receiveSize /= 2;
    if (!receive)
    {
        m_strLogMessage += "# Memory allocation error\r\n\r\n";
        InsertLog("# Memory allocation error\r\n\r\n");
        MCServicePool::UpdateServiceData(this);
        return false;
    }
    struct Freed
    {
        unsigned char* p;
        ~Freed() { std::free(p); }
    } freeReceive{receive};

    GrowingBuffer message;
    if (!m_vCarried.empty())
    {
        std::vector<unsigned char> carried;
        carried.swap(m_vCarried);
        message.Append(carried.data(), carried.size(), MAX_MESSAGE_SIZE);
    }
    auto failureEnd = [&]()
    {
        if (m_bDebugMode && message.Size() > 0)
            WriteCompleteDumpFile("ServiceRQ", message.Data(), message.Size());
        DeleteFiles();
        return false;
    };

    bool tryCarried = message.Size() > 0;
    bool peerClosed = false;
    for (;;)
    {
        m_nRoundStart = GetTickCount64();
        m_nRoundLargestChunk = 0;
        if (!tryCarried)
        {
            bool gathered = false;
            for (;;)
            {
                const long received = Receive(receive, static_cast<long>(receiveSize), 0);
                if (received <= 0 && gathered)
                {
                    // The peer hung up after its last bytes: they are parsed first.
                    peerClosed = true;
                    break;
                }
                if (received <= 0)
                {
                    NothingReceived(m_nRoundStart);
                    return failureEnd();
                }
                gathered = true;
                if (static_cast<uint64_t>(received) > m_nRoundLargestChunk)
                    m_nRoundLargestChunk = static_cast<uint64_t>(received);
                if (!message.Append(receive, static_cast<uint64_t>(received), MAX_MESSAGE_SIZE))
                {
                    InsertLog("Memory allocation error");
                    return failureEnd();
                }
                if (!IsDataAvailable())
                    break;
            }
        }
        tryCarried = false;
        const uint64_t parsed = GetTickCount64();
        const bool complete = GetReceivedData(message.Data(), message.Size(), command, data);
        if (complete)
        {
            m_strTransferSyntax = ContextTransferSyntax(m_nContextID);
            m_nSyntax = SyntaxCode(m_strTransferSyntax);
            if (m_bDebugMode)
                WriteCompleteDumpFile(netanalysis::DumpName(m_nRequestType), message.Data(), message.Size());
            CStringA action;
            if (m_nRequestType == SERVICE_C_STORE)
            {
                CStringA line;
                line.Format("    - The file was received in %d ms, max chunk %.2f KBytes\r\n\r\n",
                            static_cast<int>(parsed - m_nRoundStart),
                            static_cast<double>(m_nRoundLargestChunk) / 1024.0);
                m_strLogMessage += line;
                line.Format("# The file was received in %d ms, max chunk %.2f KBytes\n\n",
                            static_cast<int>(parsed - m_nRoundStart),
                            static_cast<double>(m_nRoundLargestChunk) / 1024.0);
                InsertLog(line);
                if (m_nTotalFiles == 0)
                    action = "1 file received";
                else
                    action.Format("%u files received", m_nTotalFiles + 1);
            }
            else
                action.Format("Data received (%d Bytes)", static_cast<int>(message.Size()));
            SetAction(action);
            return true;
        }
        if (m_bPartialData)
        {
            m_strTransferSyntax = ContextTransferSyntax(m_nContextID);
            m_nSyntax = SyntaxCode(m_strTransferSyntax);
            if (peerClosed)
            {
                NothingReceived(m_nRoundStart);
                return failureEnd();
            }
            if (m_bInterrupted)
                return failureEnd();
            continue;
        }
        // Not a message this side can read: the association ends as failed rather than with
        // no result at all.
        AppendLogMessage("    - An unreadable message was received\r\n\r\n");
        SetServiceResult("Failed");
        return failureEnd();
    }
}
