#pragma once

// The requester side of one outgoing association: the TCP connection, the A-ASSOCIATE-RQ and
// its answer, the release, and the wait for an answer that every requester shares. The
// service exchange in between belongs to the derived requesters.

#include "network/MCService.h"
#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCPresentationContext.h"

#include <functional>
#include <vector>

class MCServiceCU : public MCService
{
public:
    MCServiceCU(CStringA strPeerAETitle, bool bTLS);
    ~MCServiceCU() override;

    // host is a dotted IPv4 address (no name lookup); the time-out in seconds becomes the
    // socket's receive and send time-out. The first form uses g_nTimeOut. False when the
    // address is not dotted IPv4 or the peer does not accept within the wait; the service
    // result is then "Failed" and the socket closed.
    bool Connect(const char* szHost, unsigned int nPort);
    bool Connect(const char* szHost, unsigned int nPort, unsigned int nTimeOut);

    // Sends the A-ASSOCIATE-RQ of the contexts; false without a connection or when not every
    // byte went out (the log says "was NOT sent").
    bool RequestAAssociate(CStringA strService, std::vector<MCPresentationContext> vContexts);
    bool SendAAssociateRQ(std::vector<MCPresentationContext> vContexts);
    // Waits for the A-ASSOCIATE-AC and keeps the accepted contexts and the peer's maximum PDU
    // length; false for a rejection, an abort, another PDU, silence or an interruption.
    bool GetAAssociateAC();

    // The association steps every requester begins with, with their events: the request,
    // then the peer's acceptance. False when either fails.
    bool OpenAssociation(CStringA strService, std::vector<MCPresentationContext> vContexts);

    // Sends the A-RELEASE-RQ and waits for its answer, then closes a socket of our own (a
    // socket handed over stays open); true only when the peer answered A-RELEASE-RP.
    bool RequestARelease(CStringA strService);
    // False without a connection or when the PDU did not go out whole.
    bool SendAReleaseRQ();
    // False for any answer but A-RELEASE-RP, silence or an interruption.
    bool GetAReleaseAC();

    // What a wait's parser makes of the bytes gathered so far.
    enum class WaitStep
    {
        Done,   // a complete answer: the wait succeeds
        More,   // incomplete: receive more (unless interrupted)
        Failed, // unusable: the wait fails
    };
    using WaitParser = std::function<WaitStep(std::vector<unsigned char>& buffer)>;

    // Gathers received bytes into buffer and hands them to parse after each receive; the
    // parser may take bytes it has used off the front. An A-ABORT fails the wait (with the
    // framed notice when one is given). Fails with "No data received" when the peer closes
    // or goes silent, with "Failed (time out)" after g_nTimeOut seconds of silence. A PDU that has
    // begun and then stops is aborted once its next bytes are the half-PDU wait late.
    bool WaitForResponse(const char* szDumpName, const char* szAbortNotice, std::vector<unsigned char>& buffer,
                         const WaitParser& parse, bool bCheckInterruptFirst = false);

    // Ends a wait whose receive brought nothing (received 0: closed, below 0: broken or silent)
    // after waited ms: the result, the log and the reason ("No answer within 12 s").
    void NoAnswer(long received, uint64_t waited);
    // The end of the whole PDUs at the front of buffer, walked on from an earlier end.
    static uint64_t WholePDUs(const std::vector<unsigned char>& buffer, uint64_t from);
    // Waits for more of a PDU that has begun, for the half-PDU wait (DNL_GetHalfPDUWait) from
    // the last bytes received; false when none came.
    bool RestOfPDUComes();
    // Ends an association whose peer stopped inside a PDU: an A-ABORT, with the reason.
    void AbortHalfPDU();

    // Sends a built message whole and deletes it; false when there is none or not every
    // byte went out.
    bool SendMessage(MCNetData* lpMessage);
    // A log line whose one "%s" is the peer's AE title.
    CStringA PeerLine(const char* szFormat) const;

    // Appends the framed notice ("### ..." line between lines of "=") to the log text.
    void AppendFramedNotice(const char* szNotice);
    // The log text of an element list, with its line end, when it holds elements.
    static CStringA ListText(MCNetFieldArray& list);

    // What the retrieve requesters share. The sub-operation counts and the status of a
    // retrieve response (elements without a value are left alone); false for a failure
    // status (class A or C). pending is true only for FF00H and FF01H.
    static bool ReadRetrieveResponse(MCNetFieldArray& response, uint32_t& nRemaining, uint32_t& nCompleted,
                                     uint32_t& nFailed, bool& bPending);
    // The progress lines of a pending response.
    void LogRetrieveProgress(uint32_t nCompleted, uint32_t nRemaining);
    // The framed "### Files were NOT received" block, with the failed count when not 0.
    void AppendNotReceived(uint32_t nFailed);
    // The release that ends a retrieve; the result text by the outcome.
    bool ReleaseWithOutcome(CStringA strService, bool bSucceeded);

    // SOP classes for which the A-ASSOCIATE-RQ asks to play the provider role (role
    // selection), so that the peer may send us their sub-operations on this association.
    std::vector<CStringA> m_vProviderRoleClasses;

    // The words of a rejection (A-ASSOCIATE-RJ) or an abort (A-ABORT), from the PDU's first ten
    // bytes: "Association rejected (Rejected Permanent, Service User): Called AE Title Not
    // Recognized", "Association aborted by the peer (Service User)".
    static CStringA RefusalText(const unsigned char* pPDU, uint64_t nLength);
    // The words of a response's failure or warning status with its Error Comment ("Status
    // A700H (Refused: Out of Resources): no space"); empty for success and pending.
    static CStringA StatusText(const MCNetFieldArray& command);
    // "2 sub-operation(s) failed", with the final response's status when it says more.
    static CStringA SubOperationsFailed(uint32_t nFailed, const MCNetFieldArray& response);
    // Why the last requester that ended on the calling thread failed ("" when it succeeded):
    // the reason it was given, or what its result says.
    static CStringA LastFailure();
    // The reason of this association, or what its result says when none was given.
    CStringA FailureText() const;

    // Largest answer a requester buffers; a peer cannot make it grow without bound.
    static constexpr uint64_t MAX_RESPONSE_BUFFER = 256ull * 1024 * 1024;
};
