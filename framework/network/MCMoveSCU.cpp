/*
 * Takes one C-MOVE from request to outcome; no image data passes through this code. RequestCMove
 * opens the association, sends the identifier and waits in GetCMoveResponse, which gives the
 * response commands to ProcessResponse until one is no longer pending. The outcome draws on two
 * sources: the failures the node counts, kept in m_nFailed, and the write failures of the provider
 * association linked through m_pServiceCP. Another thread sets and clears that link, so the
 * provider is used only under the service lock.
 */
#include "network/MCMoveSCU.h"

#include "network/MCNetAAssociate.h"
#include "network/MCNetCMoveSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"

#include <memory>

MCMoveSCU::MCMoveSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    m_strService = "C-MOVE";
    // Follows the assignment above so that the object already bears its service name when the pool
    // gets it.
    MCServicePool::UpdateActiveNetJobsLog(this);
}

unsigned int MCMoveSCU::LinkedProviderFailures() const
{
    // The registry sets and clears the link under its lock, and the provider association
    // leaves the registry before it goes away: under the same lock the provider is alive.
    NetLock guard(g_hServiceMutex);
    // Read once into a local, so the null test and the call use the same pointer. A result of 0
    // can mean that no file failed or that no provider is linked.
    MCServiceCP* provider = m_pServiceCP;
    return provider ? provider->GetFailedFilesWritten() : 0;
}

// The counters restart for each move, but the provider link is left alone because it belongs to
// the registry.
bool MCMoveSCU::RequestCMove(std::vector<MCPresentationContext> vContexts, MCNetFieldArray identifier)
{
    m_nRemaining = 0;
    m_nCompleted = 0;
    m_nResponses = 0;
    m_nFailed = 0;
    SetServiceResult("");
    if (!OpenAssociation("C-MOVE", std::move(vContexts)))
    {
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("Sending C-MOVE-RQ");
    // The identifier is encoded in the first accepted context's syntax: without one there is
    // nothing to send it on.
    if (m_vPresentationContexts.empty() || !SendCMoveRequest(identifier, m_vPresentationContexts.front()))
    {
        InsertLog("C-MOVE-RQ was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("C-MOVE-RQ was sent");
    if (!GetCMoveResponse())
    {
        SetServiceResult("Failed");
        return false;
    }
    // Only a glance at the link, without using the provider; LinkedProviderFailures looks again
    // under the lock and gives 0 if it has gone meanwhile. Both sides must be free of failures: if
    // the node reports 0 failed but the linked provider could not write 1 file, the move fails. An
    // interrupted wait without any response fails too, as m_nResponses is still 0.
    const bool linked = m_pServiceCP != nullptr;
    // Sub-operations the node reports as failed fail the move wherever the files went.
    const bool moved = m_nFailed == 0 && m_nResponses != 0 && (!linked || LinkedProviderFailures() == 0);
    if (!moved)
        AppendNotReceived(m_nFailed);
    return ReleaseWithOutcome("C-MOVE", moved);
}

bool MCMoveSCU::SendCMoveRequest(MCNetFieldArray identifier, MCPresentationContext context)
{
    if (!IsConnected())
        return false;
    m_strLogMessage += PeerLine("# Sending C-MOVE-RQ to AE Title \"%s\"...\r\n");
    const CStringA syntax =
        context.vTransferSyntaxes.empty() ? CStringA("1.2.840.10008.1.2.1") : context.vTransferSyntaxes.front();
    MCNetCMoveSCU builder(m_nMaximumLength);
    MCNetFieldArray command;
    // The node sends the files to the AE title given here, our own, so it must be able to match
    // that title to our listener's address.
    MCNetData* message = builder.CreateCMoveRQ(MCNetAAssociate::GetTransferSyntaxCode(syntax), DNL_GetAETitle(),
                                               identifier, GetMessageID(), command);
    if (!message)
        return false;
    if (!SendMessage(message))
    {
        AppendLogMessage("   - C-MOVE-RQ was NOT sent\r\n\r\n");
        return false;
    }
    AppendLogMessage("    - C-MOVE-RQ was sent\r\n" + ListText(command) + ListText(identifier) +
                     "# Waiting for C-MOVE-RSP...\r\n");
    return true;
}

bool MCMoveSCU::ProcessResponse(MCNetFieldArray& response, bool& pending)
{
    m_strLogMessage +=
        PeerLine("    - C-MOVE-RSP was received from AE Title \"%s\"\r\n") + response.ToString() + "\r\n";
    // The member is signed while ReadRetrieveResponse fills an unsigned value, hence the detour
    // through a local. It is copied back before the check, so a rejected response updates the
    // member as well.
    uint32_t remaining = static_cast<uint32_t>(m_nRemaining);
    const bool fine = ReadRetrieveResponse(response, remaining, m_nCompleted, m_nFailed, pending);
    m_nRemaining = static_cast<int32_t>(remaining);
    if (!fine)
    {
        SetFailureReason(StatusText(response));
        return false;
    }
    // As long as the status itself is accepted, failed sub-operations only leave a reason here;
    // RequestCMove turns m_nFailed into the failed outcome.
    if (!pending && m_nFailed != 0)
        SetFailureReason(SubOperationsFailed(m_nFailed, response));
    if (pending)
        LogRetrieveProgress(m_nCompleted, remaining);
    else if (m_pServiceCP != nullptr && LinkedProviderFailures() == 0 && m_nFailed == 0 && m_nResponses == 0)
    {
        InsertLog("All files were received");
        m_strLogMessage += "#  All files were received\r\n\r\n";
    }
    // Rejected responses return earlier and are not counted.
    ++m_nResponses;
    return true;
}

bool MCMoveSCU::GetCMoveResponse()
{
    InsertLog("Receiving C-MOVE-RSP");
    netmessage::MessageReader reader;
    std::vector<unsigned char> buffer;
    // Starts true so that the wait lasts until a response says otherwise. Once it is false, any
    // further messages in the same batch are skipped.
    bool pending = true;
    // Marks a response that ProcessResponse refused, so that an interruption cannot turn the
    // refusal into success.
    bool failed = false;
    const bool received = WaitForResponse(
        "CMoveResponse", "### C-MOVE request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            std::vector<netmessage::MessageReader::Message> messages;
            const netmessage::ReadResult result = reader.Take(bytes, messages);
            for (const netmessage::MessageReader::Message& message : messages)
            {
                // Data sets of responses (the instances that failed) are not read.
                if (!message.command || !pending)
                    continue;
                MCNetFieldArray response;
                if (!response.FillFromBuffer(0, message.bytes.data(), static_cast<unsigned long>(message.bytes.size())))
                    return WaitStep::Failed;
                InsertLog("C-MOVE-RSP was received");
                if (!ProcessResponse(response, pending))
                {
                    failed = true;
                    return WaitStep::Failed;
                }
            }
            MCServicePool::UpdateServiceData(this);
            // An unreadable stream fails the wait even if the final response was among the
            // messages just handled.
            if (result == netmessage::ReadResult::Failed)
                return WaitStep::Failed;
            return pending ? WaitStep::More : WaitStep::Done;
        });
    // An interrupted association ends the wait without failing it.
    return received || (!failed && m_bInterrupted);
}

bool MCMoveSCU::RequestCMove(MCNetJob& job)
{
    MCMoveSCU move(job.m_strAETitle, job.m_bTLS);
    bool result = false;
    if (move.Connect(job.m_strHost, job.m_nPort))
    {
        move.SetConnectionStatus("Connected");
        result = move.RequestCMove(job.m_vPresentationContexts, job.m_Identifier);
    }
    MCServicePool::UpdateServiceData(&move);
    // The pool must drop its pointer before the local requester is destroyed. This also runs when
    // Connect failed.
    MCServicePool::RemoveService(&move);
    return result;
}
