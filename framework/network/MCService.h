#pragma once

// The base of every association: the socket and its send, receive and poll, the identifiers,
// the state texts the activity table shows, the message log and the log and dump files.
//
// The message log is CR LF text: step headers "# ...", detail lines "    - ...", an empty
// line after each step. At the end it is written to the association's log file (LF line
// ends) in a dated folder below the engine's log folder, named after the start time, the
// service ID, the service, the role and the result.

#include "network/MCNetUtilities.h"
#include "network/MCPresentationContext.h"
#include "network/MCServiceLog.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

class MCService : public MCNetUtilities
{
public:
    explicit MCService(CStringA strPeerAETitle);
    MCService(CStringA strPeerAETitle, unsigned char* pBuffer);
    MCService(const MCService&) = delete;
    MCService& operator=(const MCService&) = delete;
    ~MCService() override;

    // The bytes sent (all of them, or 0 on failure).
    long Send(const unsigned char* buffer, long length, int flags);
    // The bytes received, 0 when the peer closed or no socket exists, -1 on failure (the
    // socket is then closed).
    long Receive(unsigned char* buffer, long size, int flags);
    // As Receive, waiting at most waitMs for the first byte: RECEIVE_TIMED_OUT when none came
    // (the socket stays open). One call instead of a poll and a receive: the wait is the
    // socket's receive time-out, set only when it changes.
    static constexpr long RECEIVE_TIMED_OUT = -2;
    long ReceiveWithin(unsigned char* buffer, long size, int waitMs);
    // The same into two places: buffer is filled first, what comes behind goes to behind.
    long ReceiveWithin(unsigned char* buffer, long size, unsigned char* behind, long behindSize, int waitMs);
    bool IsDataAvailable();
    // Closes the socket; for the association's own thread.
    void Close();
    // A socket handed over by the caller, who keeps closing it.
    void SetSocket(int nSocket);
    // A socket that the association owns and closes.
    void AdoptSocket(int nSocket);
    // Closes an owned socket (a handed-over one is only forgotten) without touching the texts.
    void ReleaseSocket();
    int GetSocket() const;
    bool IsConnected() const;

    // Ends the connection from another thread (the registry's terminate and close-all). The
    // socket is shut down, which wakes a blocked send or receive and tells the peer, and reads
    // as closed from now on; its descriptor stays open until the association's own thread
    // closes it, so the number cannot be reused under that thread. With a log line the
    // association is also marked "Failed" (once): its own thread takes the result and the line
    // into its texts at its next refresh (the texts are that thread's alone). True when this
    // call left the line.
    bool Terminate(const CStringA* pLogLine);
    // The log line of a terminate that the association's thread has not taken in yet.
    bool GetPendingTermination(CStringA& strLogLine) const;

    unsigned short GetMessageID() const { return m_nMessageID; }
    unsigned int GetServiceID() const { return m_nServiceID; }
    CStringA GetService() const { return m_strService; }
    CStringA GetRole() const { return m_strRole; }
    CStringA GetPeerAETitle() const { return m_strPeerAETitle; }
    CStringA GetLogMessage() const { return m_strLogMessage.Text(); }
    // The log as the activity records share it, brought up to date.
    std::shared_ptr<MCSharedLog> PublishLog() const { return m_strLogMessage.Publish(); }
    CStringA GetAction() const { return m_strAction; }
    CStringA GetServiceResult() const { return m_strServiceResult; }
    CStringA GetConnectionStatus() const { return m_strConnectionStatus; }
    // Why the association failed, in the words a person reads ("Connection refused",
    // "Association rejected: ..."); empty while nothing failed or nothing more is known.
    CStringA GetFailureReason() const { return m_strFailureReason; }
    uint64_t GetTime() const { return m_nLastActivity; }
    void GetDateTime(struct tm& dateTime) const { dateTime = m_tmStart; }
    uint64_t GetDataReceived() const { return m_nDataReceived; }
    uint64_t GetDataSent() const { return m_nDataSent; }
    uint64_t GetDuration() const { return m_nDuration; }

    // Each setter refreshes the association's activity record.
    void SetConnectionStatus(CStringA text);
    void SetServiceResult(CStringA text);
    void SetAction(CStringA text);
    // The first reason given stays: what came after it followed from it.
    void SetFailureReason(CStringA text);
    void AppendLogMessage(CStringA text);
    void InsertLogMessage(CStringA text);
    void SetInterrupted() { m_bInterrupted = true; }

    // A receive that yielded nothing: logged as "No data received", or as the service
    // time-out when the wait lasted the whole time-out; the service result says which.
    void NothingReceived(bool bTimedOut);
    // A debug line (debug mode only), written to the log file at once.
    void InsertLog(CStringA text);
    void WriteLogFile();
    void CreateLogFolder();
    // Debug mode: the raw bytes of one receive step, in a numbered file of their own.
    void WriteCompleteDumpFile(CStringA tag, const unsigned char* buffer, uint64_t size);
    // Appends the bytes to the dump file of their PDU type.
    void WriteDumpFile(const unsigned char* buffer, uint64_t length);
    void DeleteDumpFile();

    unsigned char* m_pBuffer = nullptr;
    int m_nSocket = 0;
    bool m_bOwnSocket = true;
    unsigned short m_nMessageID = 0;
    unsigned int m_nMaximumLength = 65534;
    unsigned int m_nServiceID = 0;
    uint64_t m_nStartTicks = 0;
    CStringA m_strService;
    CStringA m_strRole;
    CStringA m_strPeerAETitle;
    MCServiceLogText m_strLogMessage;
    CStringA m_strAction;
    CStringA m_strServiceResult;
    CStringA m_strConnectionStatus;
    CStringA m_strFailureReason;
    CStringA m_strDumpFile;
    std::vector<MCPresentationContext> m_vPresentationContexts;
    struct tm m_tmStart = {};
    uint64_t m_nLastActivity = 0;
    uint64_t m_nDuration = 0;
    std::atomic<bool> m_bInterrupted{false}; // set by other threads to stop the loops
    uint64_t m_nDataReceived = 0;
    uint64_t m_nDataSent = 0;
    bool m_bDebugMode = false;
    CStringA m_strLogFileName;
    CStringA m_strLogFolder;
    std::vector<CStringA> m_vDebugLines;

private:
    void Refresh();
    void CloseFailedSocket();
    // What a receive call answered: counted, or the socket closed on failure.
    long Received(ssize_t received);
    // The socket handle as the I/O calls use it.
    int Handle() const;
    // Closes the descriptors that terminates left open, those the association owns; on the
    // association's thread with m_hSocketLock held.
    void CloseParkedSockets();
    void TakeTermination();

    // Guards the socket handle, the parked descriptor and the pending terminate against the
    // threads that terminate the association. The innermost lock: nothing else is locked while
    // it is held.
    mutable std::recursive_mutex m_hSocketLock;
    // Held while a message is written, so that a terminate from another thread knows whether the
    // stream stands between two PDUs. Taken before m_hSocketLock, never while it is held.
    std::timed_mutex m_hSendLock;
    std::vector<std::pair<int, bool>> m_vParkedSockets; // descriptor, owned
    bool m_bTerminated = false;
    bool m_bTerminatePending = false;
    bool m_bTerminateLogged = false;
    // The receive time-out last set, and on which descriptor (ReceiveWithin).
    int m_nWaitSocket = -1;
    int m_nWaitMs = 0;
    CStringA m_strTerminateLine;
};
