#include "network/MCFindSCU.h"

#include "network/MCNetCFindSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
unsigned char IdentifierSyntax(const std::vector<MCPresentationContext>& accepted)
{
    const CStringA syntax = accepted.empty() || accepted.front().vTransferSyntaxes.empty()
                                ? CStringA("1.2.840.10008.1.2.1")
                                : accepted.front().vTransferSyntaxes.front();
    return syntax == "1.2.840.10008.1.2" ? 0 : syntax == "1.2.840.10008.1.2.2" ? 2 : 1;
}
} // namespace

MCFindSCU::MCFindSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    m_strService = "C-FIND";
    MCServicePool::UpdateActiveNetJobsLog(this);
}

std::vector<MCPresentationContext> MCFindSCU::FindContexts()
{
    MCPresentationContext context;
    context.nID = 1;
    context.strAbstractSyntax = "1.2.840.10008.5.1.4.1.2.2.1";
    context.vTransferSyntaxes = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"};
    return {context};
}

bool MCFindSCU::RequestCFind(MCNetFieldArray identifier, CStringA strLevel,
                             std::vector<MCPresentationContext> vContexts, std::vector<MCNetFieldArray>& vResults)
{
    SetServiceResult("");
    if (!OpenAssociation("C-FIND", std::move(vContexts)))
    {
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("Sending C-FIND-RQ");
    if (!SendCFindRequest(strLevel, identifier))
    {
        InsertLog("C-FIND-RQ was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("C-FIND-RQ was sent");
    InsertLog("Receiving C-FIND-RSP");
    const bool answered = GetCFindResponse(vResults);
    InsertLog(answered ? "C-FIND-RSP was received" : "C-FIND-RSP was NOT received");
    if (!RequestARelease("C-FIND"))
    {
        SetServiceResult("Failed");
        return false;
    }
    SetServiceResult(answered ? "Succeeded" : "Failed");
    return answered;
}

bool MCFindSCU::SendCFindRequest(CStringA strLevel, MCNetFieldArray identifier)
{
    // The identifier's encoding comes from the accepted context; without one nothing is sent.
    if (!IsConnected() || m_vPresentationContexts.empty())
        return false;
    m_strLogMessage += PeerLine("# Sending C-Find-RQ to AE Title \"%s\"...\r\n");
    MCNetCFindSCU builder(m_nMaximumLength);
    MCNetFieldArray command;
    MCNetFieldArray data;
    MCNetData* message =
        builder.CreateCFindRQ(identifier, strLevel, m_vPresentationContexts.front(), GetMessageID(), command, data);
    if (!message)
        return false;
    const CStringA texts = ListText(command) + ListText(data);
    if (SendMessage(message))
    {
        AppendLogMessage("    - C-FIND-RQ was sent\r\n" + texts + "# Waiting for C-FIND-RSP...\r\n");
        return true;
    }
    AppendLogMessage("    - C-FIND-RQ was NOT sent\r\n\r\n" + texts);
    return false;
}

bool MCFindSCU::GetCFindResponse(std::vector<MCNetFieldArray>& vResults)
{
    const unsigned char syntax = IdentifierSyntax(m_vPresentationContexts);
    std::vector<unsigned char> buffer;
    m_nFinalStatus = -1;
    vResults.clear();
    // Each response is decoded once, as its PDUs arrive: whole PDUs leave the buffer, so the
    // cost of a match does not grow with the matches before it.
    netmessage::MessageReader reader;
    std::vector<netmessage::MessageReader::Message> messages;
    // The log lists the responses as they come while its listing is small, then counts them:
    // a query of many matches keeps neither every command nor a listing that grows with them.
    std::string listing;
    bool listed = false; // the last command is in the listing
    size_t unlisted = 0;
    auto endEntry = [&]
    {
        if (listed)
            listing += "\r\n";
        listed = false;
    };
    bool awaitingData = false; // the last command announced an identifier not yet read
    int finalStatus = -1;
    MCNetFieldArray finalCommand; // the final response, whose status and comment say why
    uint64_t taken = 0;
    const bool answered = WaitForResponse(
        "CFindResponse", "### C-FIND request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            taken += bytes.size();
            messages.clear();
            const netmessage::ReadResult result = reader.Take(bytes, messages);
            if (result == netmessage::ReadResult::Failed || taken > MAX_RESPONSE_BUFFER)
                return WaitStep::Failed;
            taken -= bytes.size(); // what stays is counted again with the next chunk
            for (const netmessage::MessageReader::Message& message : messages)
            {
                if (finalStatus >= 0 && !awaitingData)
                    return WaitStep::Failed; // nothing may follow the final response
                if (!message.command)
                {
                    MCNetFieldArray identifier;
                    if (!identifier.FillFromBuffer(syntax, message.bytes.data(),
                                                   static_cast<unsigned long>(message.bytes.size())))
                        return WaitStep::Failed;
                    if (identifier.GetFieldCount() > 0)
                    {
                        if (listed)
                            listing += static_cast<const char*>(identifier.ToString());
                        vResults.push_back(std::move(identifier));
                    }
                    awaitingData = false;
                    continue;
                }
                MCNetFieldArray command;
                if (!command.FillFromBuffer(0, message.bytes.data(), static_cast<unsigned long>(message.bytes.size())))
                    return WaitStep::Failed;
                const int dataSetType = netmessage::CommandValue(command, 0x0800);
                const int status = netmessage::CommandValue(command, 0x0900);
                if (dataSetType < 0 || status < 0)
                    return WaitStep::Failed;
                awaitingData = dataSetType != 0x0101;
                const bool pending = status == 0xFF00 || status == 0xFF01;
                if (!pending)
                {
                    finalStatus = status;
                    finalCommand = command;
                }
                endEntry();
                // The final response is always listed.
                if (listing.size() < MAX_LISTED_RESPONSES_BYTES || !pending)
                {
                    listing += static_cast<const char*>(command.ToString());
                    listed = true;
                }
                else
                    ++unlisted;
            }
            if (finalStatus < 0 || awaitingData || result != netmessage::ReadResult::Complete)
                return WaitStep::More;
            m_nFinalStatus = finalStatus;
            endEntry();
            CStringA text = PeerLine("    - C-FIND-RSP was received from AE Title \"%s\"\r\n");
            if (unlisted > 0)
            {
                CStringA line;
                line.Format("    - %zu pending responses are counted, not listed\r\n", unlisted);
                listing += static_cast<const char*>(line);
            }
            AppendLogMessage(text + CStringA(listing.c_str(), static_cast<unsigned long>(listing.size())) + "\r\n");
            return WaitStep::Done;
        });
    if (!answered || m_nFinalStatus == 0x0000)
        return answered;
    // A final failure or cancel status: what came before it is only part of the answer.
    CStringA line;
    line.Format("    - The query ended with status %04XH after %u match(es)\r\n\r\n", m_nFinalStatus,
                static_cast<unsigned>(vResults.size()));
    AppendLogMessage(line);
    SetFailureReason(StatusText(finalCommand));
    return false;
}

bool MCFindSCU::RequestCFind(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS, CStringA strLevel,
                             MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vResults, int* pFinalStatus)
{
    MCFindSCU find(strAETitle, bTLS);
    bool result = false;
    if (find.Connect(strHost, nPort))
        result = find.RequestCFind(identifier, strLevel, FindContexts(), vResults);
    find.Close();
    if (pFinalStatus)
        *pFinalStatus = find.GetFinalStatus();
    return result;
}

uint32_t CFindThread(void* lpArgument)
{
    auto* argument = static_cast<MCFindSCU::CFINDARG*>(lpArgument);
    if (!argument)
        return 0;
    {
        MCFindSCU find(argument->strAETitle, argument->bTLS);
        // The query waits as long as the service time-out says: a large archive may take long
        // to answer, and the caller's cancel flag stops it sooner.
        if (find.Connect(argument->strHost, argument->nPort) && argument->pResults)
        {
            {
                // A second handle of the socket, open until the query has ended: the canceller
                // can shut the socket down without racing its close and reuse.
                std::lock_guard<std::mutex> guard(argument->socketLock);
                argument->nSocket = dup(find.GetSocket());
            }
            argument->bResult = find.RequestCFind(argument->clIdentifier, argument->strLevel, MCFindSCU::FindContexts(),
                                                  *argument->pResults);
            argument->nFinalStatus = find.GetFinalStatus();
        }
        else
            argument->bResult = false;
        find.Close();
        argument->strFailure = argument->bResult ? CStringA() : find.FailureText();
        std::lock_guard<std::mutex> guard(argument->socketLock);
        if (argument->nSocket != -1)
            close(argument->nSocket);
        argument->nSocket = -1;
    }
    argument->bDone = true;
    return 0;
}

bool MCFindSCU::RequestCFindCancel(bool* pCancel, CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                                   CStringA strLevel, MCNetFieldArray identifier,
                                   std::vector<MCNetFieldArray>& vResults)
{
    CFINDARG argument;
    argument.strAETitle = strAETitle;
    argument.strHost = strHost;
    argument.nPort = nPort;
    argument.bTLS = bTLS;
    argument.strLevel = strLevel;
    argument.clIdentifier = identifier;
    argument.pResults = &vResults;
    argument.hThread = std::thread([&argument] { CFindThread(&argument); });
    bool cut = false;
    while (!argument.bDone)
    {
        const bool cancel = pCancel && std::atomic_ref<bool>(*pCancel).load();
        if (cancel && !cut)
        {
            std::lock_guard<std::mutex> guard(argument.socketLock);
            if (argument.nSocket != -1)
            {
                // Shutting the socket down ends the query's wait; its owner still closes it.
                shutdown(argument.nSocket, SHUT_RDWR);
                cut = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    argument.hThread.join();
    return argument.bResult;
}
