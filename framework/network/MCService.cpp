/*
 * Moves the bytes of one association over its socket, counts them and keeps its state texts and
 * log file. The constructor registers the service with MCServicePool, Refresh hands changed state
 * on to the pool, and the destructor writes the final log before it deregisters. Terminate may
 * come from another thread: it shuts the socket, parks the descriptor and leaves a log line, which
 * the next Refresh turns into a failed state. m_hSendLock keeps a message whole and m_hSocketLock
 * guards the handle, the parked sockets and the termination fields; where both are needed,
 * m_hSendLock is taken first.
 */
#include "network/MCService.h"

#include "core/Portability.h"
#include "network/MCServiceData.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Indexed by tm_mon, which runs from 0 to 11; the leading number makes the folders sort in
// calendar order.
const char* const MonthFolders[12] = {"01 - January",   "02 - February", "03 - March",    "04 - April",
                                      "05 - May",       "06 - June",     "07 - July",     "08 - August",
                                      "09 - September", "10 - October",  "11 - November", "12 - December"};

bool FolderExists(const char* path)
{
    struct stat info = {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes one level only, so the parent must exist. The result of mkdir is ignored: when another
// service makes the same folder in between, the call merely fails and the folder is there.
void MakeFolder(const CStringA& path)
{
    if (!FolderExists(path))
        mkdir(path, 0775);
}

bool FileExists(const char* path)
{
    struct stat info = {};
    return stat(path, &info) == 0;
}

// Writes the text with its CR LF line ends as LF, piece by piece: the log of a long
// association is not copied once more to be written.
void PutWithLF(const char* text, FILE* file)
{
    // "a\r\nb" goes out as "a", LF and then "b" by the fputs below. A CR or LF on its own is left
    // as it is.
    for (const char* end; (end = std::strstr(text, "\r\n")) != nullptr; text = end + 2)
    {
        std::fwrite(text, 1, static_cast<size_t>(end - text), file);
        std::fputc('\n', file);
    }
    std::fputs(text, file);
}
} // namespace

// The order matters: the log folder, service ID, debug flag and file name must be set before the
// first InsertLog, which in debug mode writes the file at once. Started at 09:05:07 with service
// ID 26, the log is named "090507 - Service 001AH".
MCService::MCService(CStringA strPeerAETitle) : m_strPeerAETitle(strPeerAETitle)
{
    m_nStartTicks = GetTickCount64();
    const time_t now = time(nullptr);
    localtime_r(&now, &m_tmStart);
    CreateLogFolder();
    MCServicePool::GetNextMessageID(m_nMessageID);
    MCServicePool::GetNextServiceID(m_nServiceID);
    MCServicePool::AddService(this);
    m_bDebugMode = g_bEnableDebugMode;
    m_strLogFileName.Format("%02d%02d%02d - Service %04XH", m_tmStart.tm_hour, m_tmStart.tm_min, m_tmStart.tm_sec,
                            m_nServiceID);
    InsertLog("The service was created successfully\n");
    m_nLastActivity = GetTickCount64();
}

// Keeps the pointer only; the destructor does not free the buffer.
MCService::MCService(CStringA strPeerAETitle, unsigned char* pBuffer) : MCService(strPeerAETitle)
{
    m_pBuffer = pBuffer;
}

MCService::~MCService()
{
    // Comes first so that a termination not yet taken over still counts as "Failed" in the log
    // text and in the name of the log file.
    TakeTermination();
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    m_nDuration = (GetTickCount64() - m_nStartTicks + 500) / 1000;
    CStringA line;
    line.Format("Data received: %.3f KBytes\n", static_cast<double>(m_nDataReceived) / 1024.0);
    InsertLog(line);
    line.Format("Data sent: %.3f KBytes\n", static_cast<double>(m_nDataSent) / 1024.0);
    InsertLog(line);
    line.Format("Connection is closed (Service Duration: %d sec)\n", static_cast<int>(m_nDuration));
    InsertLog(line);
    // The stored log says why a failed association failed, in the activity table's words.
    if (m_strServiceResult.Left(6) == "Failed" && !m_strFailureReason.IsEmpty())
        m_strLogMessage += "# " + MCServiceData::ResultText(m_strServiceResult, m_strFailureReason) + "\r\n";
    // InsertLog keeps its lines only in debug mode, so the totals are also added to the log
    // message, which is stored in either mode.
    line.Format("# Data received: %.3f KBytes\r\n", static_cast<double>(m_nDataReceived) / 1024.0);
    m_strLogMessage += line;
    line.Format("# Data sent: %.3f KBytes\r\n", static_cast<double>(m_nDataSent) / 1024.0);
    m_strLogMessage += line;
    line.Format("# Connection is closed (Service Duration: %d sec)\r\n", static_cast<int>(m_nDuration));
    m_strLogMessage += line;
    Refresh();
    m_nStartTicks = 0;
    InsertLog("The service was released successfully");
    // A service that never got a role leaves no final log here. Otherwise the file is written
    // under its plain name and then renamed to carry service, role and result; an InsertLog after
    // the rename would create the plain file again.
    if (!m_strRole.IsEmpty() && !m_strLogFolder.IsEmpty() && FolderExists(m_strLogFolder))
    {
        WriteLogFile();
        CStringA from;
        from.Format("%s%s.txt", static_cast<const char*>(m_strLogFolder), static_cast<const char*>(m_strLogFileName));
        CStringA to;
        to.Format("%s%s (%s-%s) - %s.txt", static_cast<const char*>(m_strLogFolder),
                  static_cast<const char*>(m_strLogFileName), static_cast<const char*>(m_strService),
                  static_cast<const char*>(m_strRole), static_cast<const char*>(m_strServiceResult));
        std::rename(from, to);
    }
    ReleaseSocket(); // never leave a descriptor behind
    m_strAction.Empty();
    m_strConnectionStatus = "Disconnected";
    Refresh();
    // Last, because the Refresh calls above still pass this object to the pool.
    MCServicePool::RemoveService(this);
}

void MCService::Refresh()
{
    TakeTermination();
    MCServicePool::UpdateServiceData(this);
}

// Applies what Terminate left behind. The state strings have no lock of their own, so Terminate
// does not touch them; they change here, on the thread that calls Refresh. Clearing the flag under
// the lock makes sure the line is added once.
void MCService::TakeTermination()
{
    CStringA line;
    {
        std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
        if (!m_bTerminatePending)
            return;
        m_bTerminatePending = false;
        line = m_strTerminateLine;
    }
    m_strServiceResult = "Failed";
    m_strAction.Empty();
    m_strConnectionStatus = "Disconnected";
    m_strLogMessage += line;
}

// Looks at the termination without taking it over, so the flag stays set for TakeTermination.
// strLogLine is left unchanged when nothing is pending.
bool MCService::GetPendingTermination(CStringA& strLogLine) const
{
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    if (m_bTerminatePending)
        strLogLine = m_strTerminateLine;
    return m_bTerminatePending;
}

// True only when pLogLine was recorded, which happens once per service; the connection is cut in
// every case, also without a line.
bool MCService::Terminate(const CStringA* pLogLine)
{
    // Between two messages the peer is told with an A-ABORT (service-user, reason not
    // specified) before the connection is shut, so it reads an aborted association rather than a
    // broken connection. A message still being written after a short wait (a peer that reads
    // nothing), or a socket another association writes, is only cut, as bytes put in the middle
    // of a message would be read as part of it.
    std::unique_lock<std::timed_mutex> sending(m_hSendLock, std::chrono::milliseconds(50));
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    if (m_nSocket > 0)
    {
        if (sending.owns_lock() && m_bOwnSocket)
        {
            static const unsigned char kAbort[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
            // Never waits: a peer that reads nothing is cut all the same.
            (void)send(m_nSocket, kAbort, sizeof kAbort, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // shutdown wakes a thread blocked in recv or send, but the descriptor stays open. Closing
        // it here could let the system give the same number to a new connection while that thread
        // still uses it.
        shutdown(m_nSocket, SHUT_RDWR);
        m_vParkedSockets.push_back({m_nSocket, m_bOwnSocket});
    }
    m_nSocket = -1;
    // Stays set, so a socket that AdoptSocket receives later is shut down at once.
    m_bTerminated = true;
    m_bInterrupted = true;
    // An association is interrupted once: a second terminate adds no second line.
    if (!pLogLine || m_bTerminateLogged)
        return false;
    m_bTerminateLogged = true;
    m_bTerminatePending = true;
    m_strTerminateLine = *pLogLine;
    return true;
}

// The caller must hold m_hSocketLock. Borrowed sockets are only forgotten, as their owner closes
// them.
void MCService::CloseParkedSockets()
{
    for (const auto& [nSocket, bOwned] : m_vParkedSockets)
        if (bOwned)
            closesocket(nSocket);
    m_vParkedSockets.clear();
}

// The value is a snapshot: Terminate may set the handle to -1 right afterwards, but the descriptor
// a caller already holds is then parked, not closed.
int MCService::Handle() const
{
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    return m_nSocket;
}

int MCService::GetSocket() const
{
    return Handle();
}

bool MCService::IsConnected() const
{
    return Handle() != -1;
}

// Closes an owned socket and merely lets go of a borrowed one.
void MCService::ReleaseSocket()
{
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    if (m_bOwnSocket && m_nSocket > 0)
        closesocket(m_nSocket);
    m_nSocket = -1;
    CloseParkedSockets();
}

// After a Terminate the handle is already -1, so only the parked descriptor is left to close.
void MCService::CloseFailedSocket()
{
    InsertLog("The socket was closed");
    Refresh();
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    if (m_nSocket > 0)
        closesocket(m_nSocket);
    m_nSocket = -1;
    CloseParkedSockets();
}

// Returns the bytes sent, or 0 after a failure even if a part had gone out; callers must compare
// the result with length. The lock is held for the whole message so that the A-ABORT of Terminate
// cannot land in the middle of it.
long MCService::Send(const unsigned char* buffer, long length, int flags)
{
    if (Handle() <= 0 || length <= 0 || !buffer)
    {
        Refresh();
        return 0;
    }
    long total = 0;
    bool bFailed = false;
    {
        std::lock_guard<std::timed_mutex> sending(m_hSendLock);
        while (total < length)
        {
            // MSG_NOSIGNAL: a peer that went away is a failed send, not a signal that ends the
            // program.
            const ssize_t sent =
                send(Handle(), buffer + total, static_cast<size_t>(length - total), flags | MSG_NOSIGNAL);
            // A signal interrupted the call before any byte was taken, so the same piece is tried
            // again.
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
            {
                bFailed = true;
                break;
            }
            m_nLastActivity = GetTickCount64();
            m_nDataSent += static_cast<uint64_t>(sent);
            total += sent;
            // Terminated between two pieces: the count so far is returned instead of calling send
            // on -1.
            if (Handle() <= 0)
                break;
        }
    }
    if (bFailed)
    {
        CloseFailedSocket();
        return 0;
    }
    Refresh();
    return total;
}

// Returns the byte count, 0 without a socket or when the peer has closed its side, and -1 after a
// failure, which also closes the socket. EAGAIN counts as a failure here, unlike in ReceiveWithin.
long MCService::Receive(unsigned char* buffer, long size, int flags)
{
    const int s = Handle();
    if (s <= 0 || !buffer || size <= 0)
        return 0;
    ssize_t received = -1;
    do
        received = recv(s, buffer, static_cast<size_t>(size), flags);
    while (received < 0 && errno == EINTR);
    return Received(received);
}

// Common end of the receiving methods. A 0 passes through without closing the socket; that is left
// to the caller.
long MCService::Received(ssize_t received)
{
    if (received < 0)
    {
        CloseFailedSocket();
        return -1;
    }
    if (received > 0)
    {
        m_nDataReceived += static_cast<uint64_t>(received);
        Refresh();
    }
    return static_cast<long>(received);
}

long MCService::ReceiveWithin(unsigned char* buffer, long size, int waitMs)
{
    return ReceiveWithin(buffer, size, nullptr, 0, waitMs);
}

// Waits at most waitMs for data and fills buffer first, then behind. With sizes 1000 and 500 and
// 1200 bytes waiting, 1000 land in buffer, 200 in behind, and 1200 is returned.
long MCService::ReceiveWithin(unsigned char* buffer, long size, unsigned char* behind, long behindSize, int waitMs)
{
    const int s = Handle();
    if (s <= 0 || !buffer || size <= 0)
        return 0;
    waitMs = waitMs > 0 ? waitMs : 1; // 0 would wait without end
    if (s != m_nWaitSocket || waitMs != m_nWaitMs)
    {
        // 1500 ms becomes 1 second and 500000 microseconds.
        const timeval wait = {waitMs / 1000, (waitMs % 1000) * 1000};
        if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        {
            CloseFailedSocket();
            return -1;
        }
        m_nWaitSocket = s;
        m_nWaitMs = waitMs;
    }
    iovec parts[2] = {{buffer, static_cast<size_t>(size)}, {behind, static_cast<size_t>(behindSize)}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = behind != nullptr && behindSize > 0 ? 2 : 1;
    ssize_t received = -1;
    do
        received = message.msg_iovlen == 1 ? recv(s, buffer, static_cast<size_t>(size), 0) : recvmsg(s, &message, 0);
    while (received < 0 && errno == EINTR);
    // The wait ran out: the socket stays open and the caller may try again.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return RECEIVE_TIMED_OUT;
    return Received(received);
}

// Asks without waiting. It is also true when the peer has closed, as the next receive then returns
// 0 at once. A descriptor of FD_SETSIZE or more does not fit in an fd_set, and FD_SET would write
// outside it, so the answer is false.
bool MCService::IsDataAvailable()
{
    const int s = Handle();
    if (s <= 0 || s >= FD_SETSIZE)
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval none = {0, 0};
    return select(s + 1, &readable, nullptr, nullptr, &none) > 0 && FD_ISSET(s, &readable);
}

// May be called again: the handle is then -1 and the status "Disconnected", so nothing is closed
// or logged twice.
void MCService::Close()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
        if (m_nSocket != 0 && m_nSocket != -1)
        {
            closesocket(m_nSocket);
            m_nSocket = -1;
        }
        CloseParkedSockets();
    }
    m_strAction.Empty();
    if (m_strConnectionStatus != "Disconnected")
    {
        InsertLog("The socket was closed");
        m_strConnectionStatus = "Disconnected";
    }
}

// Borrows a socket: ReleaseSocket will not close it and Terminate sends no A-ABORT on it.
void MCService::SetSocket(int nSocket)
{
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    m_nSocket = nSocket;
    m_bOwnSocket = false;
}

void MCService::AdoptSocket(int nSocket)
{
    // Held throughout, so a Terminate on another thread either came before and is seen in
    // m_bTerminated, or comes after and finds the new handle.
    std::lock_guard<std::recursive_mutex> guard(m_hSocketLock);
    CloseParkedSockets();
    m_nSocket = nSocket;
    m_bOwnSocket = true;
    // Each message goes out whole; a small one (a response) must not wait for an
    // acknowledgement of the one before.
    const int noDelay = 1;
    if (nSocket > 0)
        setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // Terminated before the connection was made: it ends as soon as it starts.
    if (m_bTerminated && nSocket > 0)
        shutdown(nSocket, SHUT_RDWR);
}

void MCService::SetConnectionStatus(CStringA text)
{
    m_strConnectionStatus = text;
    Refresh();
}

void MCService::SetServiceResult(CStringA text)
{
    m_strServiceResult = text;
    Refresh();
}

// The first reason stays; later ones and empty texts are ignored.
void MCService::SetFailureReason(CStringA text)
{
    if (!m_strFailureReason.IsEmpty() || text.IsEmpty())
        return;
    m_strFailureReason = text;
    Refresh();
}

// Both results begin with "Failed", which the destructor tests to add the failure reason. The
// SetAction at the end also passes the new result on through Refresh.
void MCService::NothingReceived(bool bTimedOut)
{
    if (!bTimedOut)
    {
        m_strLogMessage += "No data received";
        InsertLog("No data received");
        m_strServiceResult = "Failed";
    }
    else
    {
        m_strLogMessage += "# Service time-out\r\n\r\n";
        InsertLog("# Service time-out\r\n\r\n");
        m_strServiceResult = "Failed (time out)";
    }
    SetAction("");
}

void MCService::SetAction(CStringA text)
{
    m_strAction = text;
    Refresh();
}

void MCService::AppendLogMessage(CStringA text)
{
    m_strLogMessage += text;
    Refresh();
}

// Replaces the whole log message, where AppendLogMessage adds to it.
void MCService::InsertLogMessage(CStringA text)
{
    m_strLogMessage = text;
    Refresh();
}

// Rewrites the whole file for each line, so in debug mode the log on disk is current while the
// service still runs.
void MCService::InsertLog(CStringA text)
{
    if (!m_bDebugMode)
        return;
    CStringA line;
    line.Format("# %s\n", static_cast<const char*>(text));
    m_vDebugLines.push_back(line);
    WriteLogFile();
}

// Starts the file anew each time, with the debug lines first and the log message after them. A
// file that cannot be opened is skipped silently.
void MCService::WriteLogFile()
{
    CStringA path;
    path.Format("%s%s.txt", static_cast<const char*>(m_strLogFolder), static_cast<const char*>(m_strLogFileName));
    // Without a log folder there is nowhere sensible to write.
    if (m_strLogFolder.IsEmpty())
        return;
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return;
    if (m_bDebugMode)
        for (const CStringA& line : m_vDebugLines)
            if (!line.IsEmpty())
                std::fputs(line, file);
    PutWithLF(m_strLogMessage.Text(), file);
    std::fclose(file);
}

// Makes the path level by level, as MakeFolder needs the parent: for 2 March 2024 it ends in
// "/2024/03 - March/02/". When it returns early, m_strLogFolder stays empty and WriteLogFile
// writes nothing.
void MCService::CreateLogFolder()
{
    CStringA folder = DNL_GetLogFolder();
    if (folder.IsEmpty())
    {
        CStringA images = DNL_GetImageFolder();
        if (images.IsEmpty())
            return; // ".Log Files" alone would land in the working directory
        CStringA fallback = images + ".Log Files";
        MakeFolder(fallback);
        if (!FolderExists(fallback))
            return;
        // Set for the whole program, so that services created later find a log folder and skip
        // this fallback.
        DNL_SetLogFolder(fallback);
        folder = DNL_GetLogFolder();
    }
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    MakeFolder(folder);
    CStringA path = folder + DNL_GetApplication();
    MakeFolder(path);
    CStringA part;
    part.Format("/%04d", local.tm_year + 1900);
    path += part;
    MakeFolder(path);
    path += CStringA("/") + MonthFolders[local.tm_mon];
    MakeFolder(path);
    part.Format("/%02d", local.tm_mday);
    path += part;
    MakeFolder(path);
    m_strLogFolder = path + "/";
}

// Gives each call a file of its own, with the first free number from 1. The name contains
// buffer[0] in hexadecimal, so the buffer must hold at least one byte even when size is 0.
void MCService::WriteCompleteDumpFile(CStringA tag, const unsigned char* buffer, uint64_t size)
{
    if (!buffer)
        return;
    CStringA path;
    for (int n = 1; n < 100000; ++n)
    {
        path.Format("%s%s-%s-%x-%d.dump", static_cast<const char*>(m_strLogFolder), static_cast<const char*>(tag),
                    static_cast<const char*>(m_strLogFileName), buffer[0], n);
        if (!FileExists(path))
            break;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return;
    std::fwrite(buffer, 1, size, file);
    std::fclose(file);
}

// Appends, so calls whose data begins with the same byte gather in one file, where
// WriteCompleteDumpFile starts a new one per call.
void MCService::WriteDumpFile(const unsigned char* buffer, uint64_t length)
{
    if (!buffer)
        return;
    m_strDumpFile.Format("%s%s-%x.dump", static_cast<const char*>(m_strLogFolder),
                         static_cast<const char*>(m_strLogFileName), buffer[0]);
    FILE* file = std::fopen(m_strDumpFile, "ab");
    if (!file)
        return;
    std::fwrite(buffer, 1, length, file);
    std::fclose(file);
}

void MCService::DeleteDumpFile()
{
    CStringA path;
    path.Format("%s%s.dump", static_cast<const char*>(m_strLogFolder), static_cast<const char*>(m_strLogFileName));
    if (FileExists(path))
        std::remove(path);
}
