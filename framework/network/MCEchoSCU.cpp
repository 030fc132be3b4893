/*
 * Runs a DICOM C-ECHO against a peer, either directly through the static RequestCEcho or on a
 * thread through CEchoThread. Both connect, then let the member RequestCEcho open the association,
 * send the request, wait for the answer and release, and both close at the end whether or not
 * connecting worked. Progress goes to the log and the outcome to the service result along the way.
 */
#include "network/MCEchoSCU.h"

#include "network/MCNetCEchoSCU.h"
#include "network/MCServicePool.h"

#include <memory>

#include <unistd.h>

namespace
{
constexpr unsigned int ECHO_TIMEOUT = 3;
} // namespace

MCEchoSCU::MCEchoSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    m_strService = "C-ECHO";
}

std::vector<MCPresentationContext> MCEchoSCU::EchoContexts()
{
    MCPresentationContext context;
    // DICOM context IDs are odd numbers from 1 to 255.
    context.nID = 1;
    context.strAbstractSyntax = "1.2.840.10008.1.1";
    // Implicit VR Little Endian is the default transfer syntax of DICOM, so this one proposal is
    // enough.
    context.vTransferSyntaxes.push_back("1.2.840.10008.1.2");
    return {context};
}

bool MCEchoSCU::RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS)
{
    const std::vector<MCPresentationContext> contexts = EchoContexts();
    MCEchoSCU echo(strAETitle, bTLS);
    bool result = false;
    if (echo.Connect(strHost, nPort, ECHO_TIMEOUT))
        result = echo.RequestCEcho(contexts);
    echo.Close();
    return result;
}

bool MCEchoSCU::RequestCEcho(std::vector<MCPresentationContext> vContexts)
{
    SetServiceResult("");
    if (!OpenAssociation("C-ECHO", std::move(vContexts)))
    {
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("Sending C-ECHO-RQ");
    if (!SendCEchoRequest())
    {
        InsertLog("C-ECHO-RQ was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("C-ECHO-RQ was sent");
    InsertLog("Receiving C-ECHO-RSP");
    const bool answered = GetCEchoResponse();
    InsertLog(answered ? "C-ECHO-RSP was received" : "C-ECHO-RSP was NOT received");
    // The release is tried even when no answer came, and its failure overrides a received answer:
    // the echo then counts as failed.
    if (!RequestARelease("C-ECHO"))
    {
        SetServiceResult("Failed");
        return false;
    }
    SetServiceResult(answered ? "Succeeded" : "Failed");
    return answered;
}

bool MCEchoSCU::SendCEchoRequest()
{
    if (!IsConnected())
        return false;
    m_strLogMessage += PeerLine("# Sending C-ECHO-RQ to AE Title \"%s\"...\r\n");
    MCNetCEchoSCU builder(m_nMaximumLength);
    MCNetFieldArray command;
    if (SendMessage(builder.CreateCEchoRQ(GetMessageID(), command)))
    {
        AppendLogMessage("    - C-ECHO-RQ was sent\r\n" + ListText(command) + "# Waiting for C-ECHO-RSP...\r\n");
        return true;
    }
    AppendLogMessage("    - C-ECHO-RQ was NOT sent\r\n\r\n");
    return false;
}

bool MCEchoSCU::GetCEchoResponse()
{
    std::vector<unsigned char> buffer;
    MCNetCEchoSCU parser(m_nMaximumLength);
    return WaitForResponse("CEchoResponse", "### C-ECHO request was aborted by the server\r\n", buffer,
                           [&](std::vector<unsigned char>& bytes)
                           {
                               MCNetFieldArray command;
                               if (parser.GetCEchoRQResponse(bytes.data(), bytes.size(), m_bInterrupted, command))
                               {
                                   m_strLogMessage +=
                                       PeerLine("    - C-ECHO-RSP was received from AE Title \"%s\"\r\n") +
                                       ListText(command);
                                   SetServiceResult("Succeeded");
                                   return WaitStep::Done;
                               }
                               // An incomplete message keeps the wait going for more bytes;
                               // anything else the parser turned down ends it as a failure.
                               return parser.IsPartialData() ? WaitStep::More : WaitStep::Failed;
                           });
}

void* CEchoThread(void* lpArgument)
{
    auto* argument = static_cast<MCEchoSCU::CECHOARG*>(lpArgument);
    if (!argument)
        return nullptr;
    {
        MCEchoSCU echo(argument->strAETitle, argument->bTLS);
        bool result = false;
        if (echo.Connect(argument->strHost, argument->nPort, ECHO_TIMEOUT))
        {
            {
                // Open until the echo has ended: the canceller can shut the socket down without
                // racing its close and reuse.
                std::lock_guard<std::mutex> guard(argument->socketLock);
                // If dup fails it returns -1, the same value that means no socket, so the echo
                // runs on without a handle to shut down.
                argument->nSocket = dup(echo.GetSocket());
            }
            result = echo.RequestCEcho(MCEchoSCU::EchoContexts());
        }
        echo.Close();
        argument->bResult = result;
        argument->strFailure = result ? CStringA() : echo.FailureText();
        // Taken so that the handle cannot be closed while the canceller is shutting it down.
        std::lock_guard<std::mutex> guard(argument->socketLock);
        if (argument->nSocket != -1)
            close(argument->nSocket);
        argument->nSocket = -1;
    }
    // Set last, after the inner block has destroyed echo and released socketLock: the caller may
    // free the argument as soon as it sees this flag, and the mutex lives in it.
    argument->bDone = true;
    return nullptr;
}
