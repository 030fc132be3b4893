#pragma once

// The provider side of one incoming association. The constructor runs all of it: it reads
// the A-ASSOCIATE-RQ, answers each proposed context by what this node serves (or refuses the
// association with an A-ASSOCIATE-RJ), then answers one request after another
// (C-ECHO, C-FIND, C-STORE, C-MOVE, C-GET, N-ACTION and, with the print provider on, the
// other N services) until the peer releases or aborts, cancels, asks for something not
// served or the connection fails; it returns once the rows of the files it stored are
// committed (the A-RELEASE-RP does not wait for them). The connection thread then calls UpdateDatabase and
// ForwardFiles and destroys the object, which writes the association's log.
//
//     MCServiceCP association(acceptedSocket, peerAddress, nullptr);   // returns at the end
//     association.UpdateDatabase();
//     association.ForwardFiles(association.GetPeerAETitle());

#include "database/NSSQLServer.h"
#include "network/MCNetAAssociate.h"
#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCService.h"
#include "network/MCStoreSCU.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomFile;
class MCServiceCP;
namespace netanalysis
{
class MessageAssembler;
}

// Lets the database report the storing of a received file into the association's log.
class MCServiceCPStoreLog : public NSDBStoreLog
{
public:
    explicit MCServiceCPStoreLog(MCServiceCP& owner) : m_owner(owner) {}
    void InsertLog(CStringA strText) override;
    void AppendLogMessage(CStringA strText) override;

private:
    MCServiceCP& m_owner;
};

class MCServiceCP : public MCService
{
public:
    // The kind of a received message.
    enum service
    {
        SERVICE_NONE = 0,
        SERVICE_A_ABORT = 1,
        SERVICE_A_RELEASE = 2,
        SERVICE_C_ECHO = 3,
        SERVICE_C_FIND = 4,
        SERVICE_C_MOVE = 5,
        SERVICE_C_STORE = 6,
        SERVICE_C_GET = 7,
        SERVICE_C_CANCEL = 8,
        SERVICE_N_ACTION = 9,
        SERVICE_N_CREATE = 10,
        SERVICE_N_DELETE = 11,
        SERVICE_N_SET = 12,
        SERVICE_N_GET = 13,
        SERVICE_N_EVENT_REPORT = 14,
    };

    // A-ABORT reasons of the upper-layer provider.
    static constexpr unsigned char ABORT_UNRECOGNIZED_PDU = 1;
    static constexpr unsigned char ABORT_UNEXPECTED_PDU = 2;
    static constexpr unsigned char ABORT_INVALID_PARAMETER = 6;

    // How reading one PDU ended.
    enum class PDURead
    {
        Whole,
        Closed,      // the peer closed or the connection failed
        TimedOut,    // nothing whole within the time-out setting
        TooLong,     // it announces more than allowed; its body is left unread
        Interrupted, // terminated from another thread
        Stalled,     // begun, and its next bytes did not come within the half-PDU wait
    };

    // Takes over the accepted socket and runs the association to its end; received holds what
    // was already read from it (the listener reads the association request).
    MCServiceCP(int nSocket, sockaddr_in& peer, char* pSecurity, std::vector<unsigned char> received = {});
    ~MCServiceCP() override;

    // Receives and parses the A-ASSOCIATE-RQ; false for silence, an interruption, another or
    // a malformed PDU (answered with an A-ABORT) or a request that is refused (A-ASSOCIATE-RJ).
    bool GetAAssociateRQ(MCNetAAssociate& associate, _A_ASSOCIATE_RQ& request);
    // False when the answer cannot be built or did not go out whole.
    bool SendAAssociateAC(MCNetAAssociate& associate, _A_ASSOCIATE_RQ& request);
    bool SendAReleaseAC();

    // The next complete message, read PDU by PDU and joined by the PDVs' control bytes; false
    // when the association must end (a malformed stream is answered with an A-ABORT first).
    bool GetServiceRQ(MCNetFieldArray& command, MCNetData*& data);
    bool IsPartialData() const { return m_bPartialData; }
    // One whole PDU (header and body), the wait bounded by the time-out setting.
    PDURead ReadPDU(std::vector<unsigned char>& pdu, uint64_t maxLength);
    // The same, left where it was received: pdu points at its size bytes until the next read.
    // A PDU that is too long gives its header; one that did not come whole, what came of it.
    // With bBoundHalfPDU, a PDU that has begun must keep coming (DNL_GetHalfPDUWait).
    PDURead TakePDU(const unsigned char*& pdu, uint64_t& size, uint64_t maxLength, bool bBoundHalfPDU = false);
    // Send the PDU and end the connection.
    void SendAAbort(unsigned char source, unsigned char reason, const char* why);
    void SendAAssociateRJ(unsigned char result, unsigned char source, unsigned char reason, const char* why);
    // Provider associations that exist now.
    static unsigned int RunningAssociations();
    // Takes what the peer sent while a request is being answered, without waiting for more
    // than a PDU that has begun: true once a C-CANCEL-RQ for that request came (a cancel for
    // another message is dropped; any other message waits for GetServiceRQ).
    bool CancelRequested();

    // Each Send...RSP is false when its answer cannot be built or did not go out whole.
    bool SendCEchoRSP(MCNetFieldArray request);
    // Searches the database with the identifier in data (still the caller's) and answers
    // every match; false also when the association went away during the search.
    bool SendCFindRSP(MCNetFieldArray request, MCNetData* data);

    // Stores the data set (data is deleted and cleared) and answers 0000H once its file is
    // written and accepted, or the refusal's or failure's status; the stored file joins the
    // received files when the store writer has made its rows (TakeQueuedFiles).
    bool SendCStoreRSP(MCNetFieldArray request, MCNetData*& data);
    // Writes the data set into the storage folders and queues its rows; file stays null (the
    // header comes with TakeQueuedFiles). False (and the failed count grows) when it was not
    // accepted.
    bool WriteFile(MCNetData* data, CStringA strTransferSyntax, CDicomFile*& file);
    // Waits until the store writer has made the rows of every file this association queued;
    // their headers join the received files, and one whose rows failed counts as failed.
    void TakeQueuedFiles();
    // Gives back this association's slot of the association limit (once).
    void ReleaseSlot();
    bool m_bHoldsSlot = false;
    // Enters the received files into the database; false when there are none or the entry
    // failed (the service result is then "Failed").
    bool UpdateDatabase();
    // Sends the received files on to the forwarding node (the settings' one, or the one named);
    // false without files or a usable node, or when the node does not answer an echo.
    bool ForwardFiles(CStringA strSourceAETitle);
    bool ForwardFiles(CStringA strSourceAETitle, CStringA strDestinationAETitle, CStringA strHost, unsigned int nPort,
                      bool bTLS);

    // Retrieve the files the identifier in data names (data is deleted and cleared): C-MOVE to
    // the node registered under the requester's AE title, C-GET on this association. An
    // identifier that matches nothing is answered at once with an empty final response.
    bool SendCMoveRSP(MCNetFieldArray request, MCNetData*& data);
    bool SendCGetRSP(MCNetFieldArray request, std::vector<MCPresentationContext>& contexts, MCNetData*& data);
    // Sends each file as a C-STORE sub-operation, a pending response after each but the last
    // and the final one (0000H, or B000H when any failed or warned, with the counts); true
    // when the final response was sent. A C-STORE-RSP that does not come within the service
    // time-out ends the association with an A-ABORT and no final response.
    bool RequestCStore(MCNetFieldArray request, std::vector<CCStoreData>& files,
                       std::vector<MCPresentationContext> contexts, bool bMoveOriginator);
    bool SendCStoreRequest(unsigned long nIndex, unsigned long nTotal, unsigned char contextID,
                           unsigned short nMoveOriginatorID, CStringA strSOPClassUID, CStringA strSOPInstanceUID,
                           const unsigned char* data, uint64_t length);
    // Waits for the requester's C-STORE-RSP and gives its status; false (the association
    // ended) when none came in time, the requester aborted or sent something else.
    bool GetCStoreResponse(unsigned short& status);

    // The answer to an N-ACTION and, with the print provider on, the other N requests.
    void SendNResponse(MCNetFieldArray& request, MCNetData*& data);

    unsigned char GetContextID() const { return m_nContextID; }
    void SetResult(bool bResult) { m_bResult = bResult; }
    bool GetResult() const { return m_bResult; }
    void SetIsFromCMove(bool bFromCMove) { m_bFromCMove = bFromCMove; }
    bool IsFromCMove() const { return m_bFromCMove; }
    unsigned int GetFailedFilesWritten() const { return m_nFailedFilesWritten; }
    unsigned int GetTotalFiles() const { return m_nTotalFiles; }
    unsigned long GetFileDataCount() const { return static_cast<unsigned long>(m_vcFileData.size()); }
    // What the association keeps of each file it stored; null past the end.
    const NSDBStoredFile* GetFileData(unsigned long index) const;
    void DeleteFiles();
    const MCNetAssociationData& GetAssociationData() const { return m_clAssociationData; }
    unsigned int GetRequestType() const { return m_nRequestType; }
    unsigned short GetCommandField() const { return m_nCommandField; }
    CStringA GetCreatedUID() const { return m_strCreatedUID; }

    // The syntax code of a transfer syntax, and the accepted syntax of a context of the
    // association ("1.2.840.10008.1.2" when there is none).
    static unsigned char SyntaxCode(const CStringA& strTransferSyntax);
    // The log lines of the contexts: "Proposed" or "Accepted" transfer syntaxes.
    static CStringA ContextListing(const std::vector<MCPresentationContext>& contexts, const char* szWord);
    CStringA ContextTransferSyntax(unsigned char contextID) const;

    unsigned int m_nRequestType = 0;
    CStringA m_strLastService;
    MCNetAssociationData m_clAssociationData;
    bool m_bResult = true;
    unsigned char m_nContextID = 0;
    CStringA m_strTransferSyntax = "1.2.840.10008.1.2.1";
    unsigned char m_nSyntax = 1;
    bool m_bPartialData = false;
    unsigned short m_nCommandField = 0;
    bool m_bFromCMove = false;
    unsigned short m_nMoveOriginatorID = 0;
    std::vector<NSDBStoredFile> m_vcFileData;
    bool m_bFilesWritten = true;
    // Read by a linked C-MOVE requester on its own thread.
    std::atomic<unsigned int> m_nFailedFilesWritten{0};
    unsigned int m_nTotalFiles = 0;
    CStringA m_strCreatedUID;

private:
    void ServiceLoop();
    // One request not served: logged, and the association's result is "Unsupported".
    void Unsupported(MCNetFieldArray& command, MCNetData* data, bool bWithListings);
    // The response to a request that is refused with the status alone (no data set): its
    // command field with the response bit, the affected SOP class and instance of the request.
    bool SendStatusResponse(const MCNetFieldArray& request, unsigned short status);
    // The kind, command field and service name of a received command.
    void Recognise(const MCNetFieldArray& command);
    // Shuts our side, lets the peer read what we sent and close (bounded), then closes.
    void EndConnection();
    bool ServeCStore(MCNetFieldArray& command, MCNetData*& data, uint64_t nRoundStart);
    // The shared start of C-MOVE and C-GET: the identifier (data is deleted and cleared) and
    // the files the database holds for it; the status of the search (0000H, A900H for an
    // identifier without a known level, C000H when the database does not open).
    unsigned short FindRetrieveFiles(MCNetData*& data, std::vector<CCStoreData>& files);
    bool SendRetrieveRSP(bool bMove, MCNetFieldArray& request, unsigned short status);
    // True (logged) when the calling AE title may not query or retrieve; such a request is
    // answered 0124H (refused: not authorized).
    bool RefusedCaller();

    MCServiceCPStoreLog m_clStoreLog{*this};
    // The files queued for the store writer, and how many were accepted.
    std::shared_ptr<NSDBStoredFiles> m_pQueued = std::make_shared<NSDBStoredFiles>();
    unsigned int m_nAcceptedFiles = 0;
    // The log lists the stored files while it is shorter than this; each later file that is
    // stored is counted instead, in one line at the association's end (a file that is refused
    // or fails is always listed, and debug mode lists every file): a long association keeps
    // neither a listing per file nor a log that grows with the files.
    static constexpr int MAX_LISTED_STORE_LOG = 64 * 1024;
    bool m_bListFile = true; // the file being received is listed
    unsigned int m_nUnlistedFiles = 0;
    CStringA m_strUnlistedLog;         // the storing's log of a file not listed, kept if it fails
    unsigned short m_nStoreStatus = 0; // the status of the last storing (WriteFile)
    std::string m_strStoreComment;     // and why it refused the file
    uint64_t m_nRoundStart = 0;        // when the last receive round of GetServiceRQ began
    uint64_t m_nRoundLargestChunk = 0; // the largest single receive of that round
    // Received bytes not yet taken by ReadPDU (a peer may send several PDUs at once): those
    // from m_nInputPos to m_nInputEnd. The buffer keeps its size between receives, so that a
    // receive never clears it first.
    std::vector<unsigned char> m_vInput;
    size_t m_nInputPos = 0;
    size_t m_nInputEnd = 0;
    // Receives what the socket holds into m_vInput; the byte count, 0 or less when closed.
    long ReceiveInput();
    // Receives behind the bytes m_vInput holds, with room for want bytes from m_nInputPos on
    // (the unread bytes move to the front when they must), waiting at most waitMs
    // (RECEIVE_TIMED_OUT when nothing came).
    long ReceiveMore(uint64_t want, int waitMs);
    // The waits of one PDU read: the time-out setting's deadline and, with a half-PDU bound,
    // the half-PDU wait from the last bytes that came once the PDU has begun.
    struct PDUWait
    {
        uint64_t deadline = 0;
        uint64_t halfWait = 0;
        uint64_t lastProgress = 0;
    };
    PDUWait StartPDUWait(bool bBoundHalfPDU) const;
    // How long the next receive may wait (Whole), or why there is no waiting any more.
    PDURead NextWait(PDUWait& wait, bool bBegun, int& waitMs);
    // Waits until want bytes from m_nInputPos are in m_vInput.
    PDURead FillInput(uint64_t want, PDUWait& wait);
    // What a receive gave: true when bytes came (the wait's progress); otherwise read says why
    // none will come, Whole when a slice of the wait passed.
    bool NoteReceived(long got, PDUWait& wait, PDURead& read);
    // When the PDU at hand is a P-DATA-TF PDU of one data set fragment that the assembler takes
    // straight (StraightTarget), its value bytes are received into the data set: those that
    // came with its header are copied, the others received there, with the next PDU's header
    // behind them into m_vInput. size is then the fragment's (0: not taken, the PDU left for
    // TakePDU), control its control byte.
    PDURead TakeDataStraight(netanalysis::MessageAssembler& assembler, uint64_t maxLength, unsigned char& control,
                             uint64_t& size);
    std::unique_ptr<netanalysis::MessageAssembler> m_pAssembler;
    // The maximum PDU length we announced in the A-ASSOCIATE-AC.
    uint64_t m_nOwnMaximumLength = 65534;
    // A C-CANCEL-RQ for the running request came while a C-STORE-RSP was awaited.
    bool m_bCancelPending = false;
    // The Message ID of this side's last sub-operation request (a C-GET's C-STORE-RQ): each
    // takes the next, never the retrieve's own.
    unsigned short m_nSubOperationID = 0;
    // The failure status the last request's data set earned on its way in (0: none): too
    // large to keep, or a deflated one that does not inflate.
    unsigned short m_nDataSetStatus = 0;
};
