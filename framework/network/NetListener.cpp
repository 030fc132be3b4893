#include "network/NetListener.h"

#include "network/MCNetAAssociate.h"
#include "network/MCNetUtilities.h"
#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "core/Portability.h"
#include "network/NetNodes.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

NetListenerRecord g_arg;

namespace
{
std::atomic<int> g_nRunningThreads{0};
// Connections beyond the association cap that still get a thread, to be told "local limit
// exceeded"; beyond those a connection is closed at once, so that threads stay bounded.
constexpr int REFUSING_THREADS = 8;
// Connections accepted whose association request is not whole yet, at most.
constexpr size_t MAX_PENDING = 512;
// What the listener reads of one request before a thread takes the connection over: every
// request the association accepts, so that a half-sent one holds no thread. Its buffer grows
// only by what came, a step at a time, and what all pending requests hold is bounded: beyond
// it the oldest pending connections go.
constexpr size_t MAX_PREFETCH = static_cast<size_t>(MCNetAAssociate::MAX_ASSOCIATE_PDU_LENGTH) + 6;
constexpr size_t PREFETCH_STEP = 65536;
constexpr size_t MAX_PENDING_BYTES = 32u << 20;
std::atomic<int> g_nConnectionThreads{0};

struct PendingConnection
{
    int nSocket;
    sockaddr_in peer;
    uint64_t nDeadline;
    std::vector<unsigned char> vReceived;
};

// How reading more of a pending connection's request went.
enum class Prefetch
{
    More,   // the request is not whole yet
    Whole,  // whole, or not a request the listener can judge: an association thread takes it
    Closed, // the peer went away
};

// Reads what has come of the A-ASSOCIATE-RQ, never past its end.
Prefetch PrefetchRequest(PendingConnection& connection)
{
    std::vector<unsigned char>& bytes = connection.vReceived;
    size_t want = 6;
    if (bytes.size() >= 6)
    {
        const uint64_t length =
            (uint64_t(bytes[2]) << 24) | (uint64_t(bytes[3]) << 16) | (uint64_t(bytes[4]) << 8) | bytes[5];
        if (bytes[0] != 0x01 || 6 + length > MAX_PREFETCH)
            return Prefetch::Whole;
        want = static_cast<size_t>(6 + length);
    }
    const size_t have = bytes.size();
    const size_t step = std::min(want, have + PREFETCH_STEP);
    bytes.resize(step);
    const ssize_t got = recv(connection.nSocket, bytes.data() + have, step - have, MSG_DONTWAIT);
    bytes.resize(have + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return Prefetch::Closed;
    if (bytes.size() < want)
        return got > 0 && bytes.size() == step ? PrefetchRequest(connection) : Prefetch::More;
    // The header just came whole: the body may be here too.
    return want == 6 ? PrefetchRequest(connection) : Prefetch::Whole;
}

void StartAssociation(const PendingConnection& connection)
{
    if (g_nConnectionThreads >= static_cast<int>(DNL_GetMaxAssociations()) + REFUSING_THREADS)
    {
        closesocket(connection.nSocket);
        return;
    }
    NetConnectionRecord* lpConnection = new NetConnectionRecord;
    lpConnection->nSocket = connection.nSocket;
    lpConnection->peer = connection.peer;
    lpConnection->vReceived = connection.vReceived;
    g_nConnectionThreads.fetch_add(1);
    pthread_t* thread = CreateThread(nullptr, 0, ConnectionThread, lpConnection, 0, &lpConnection->nThreadID);
    if (thread)
        CloseThreadHandle(thread);
    else
    {
        g_nConnectionThreads.fetch_sub(1);
        closesocket(connection.nSocket);
        delete lpConnection;
    }
}

struct ThreadStart
{
    NetThreadFunction function;
    void* argument;
};

void* RunThread(void* lpStart)
{
    ThreadStart* start = static_cast<ThreadStart*>(lpStart);
    NetThreadFunction function = start->function;
    void* argument = start->argument;
    delete start;
    function(argument);
    g_nRunningThreads.fetch_sub(1);
    return nullptr;
}

} // namespace

pthread_t* CreateThread(void*, unsigned long, NetThreadFunction lpFunction, void* lpArgument, unsigned int,
                        unsigned int* lpThreadID)
{
    if (lpThreadID)
        *lpThreadID = 0;
    if (!lpFunction)
        return nullptr;
    pthread_t* thread = new pthread_t;
    ThreadStart* start = new ThreadStart{lpFunction, lpArgument};
    g_nRunningThreads.fetch_add(1);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing waits for these threads; they release themselves when they end.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(thread, &attributes, RunThread, start);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
    {
        g_nRunningThreads.fetch_sub(1);
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

void CloseThreadHandle(pthread_t* lpThread)
{
    delete lpThread;
}

bool TerminateThread(pthread_t* lpThread, unsigned int)
{
    return lpThread && pthread_cancel(*lpThread) == 0;
}

void DNL_PeekMessage()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int NetRunningThreadCount()
{
    return g_nRunningThreads.load();
}

void* ServerThread(void* lpListenerRecord)
{
    NetListenerRecord& record = *static_cast<NetListenerRecord*>(lpListenerRecord);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    record.nSocket = s;
    bool listening = false;
    if (s >= 0)
    {
        // A restart on the same port must not wait for the connections of the last one.
        const int reuse = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(record.nPort));
        // The backlog holds at least as many connections as may run at once.
        const int backlog = static_cast<int>(std::max(DNL_GetMaxAssociations(), 64u));
        listening = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(s, backlog) == 0;
    }
    record.bReady = true;
    // Connections whose association request is not whole yet wait here, without a thread of
    // their own, until it is (then an association thread takes them) or the time-out ends
    // them unanswered; so a crowd of silent or slow peers holds neither threads nor slots.
    std::vector<PendingConnection> pending;
    while (listening && !record.bStop && record.nSocket != -1)
    {
        std::vector<pollfd> fds = {{s, POLLIN, 0}};
        for (const PendingConnection& connection : pending)
            fds.push_back({connection.nSocket, POLLIN, 0});
        // A bounded wait, so that a stop is seen even when closing the socket wakes nothing.
        const int ready = poll(fds.data(), fds.size(), 200);
        if (record.bStop || record.nSocket == -1)
            break;
        if (ready < 0)
        {
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const uint64_t now = GetTickCount64();
        for (size_t i = pending.size(); i-- > 0;)
        {
            if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            {
                const Prefetch read = PrefetchRequest(pending[i]);
                if (read == Prefetch::Whole)
                    StartAssociation(pending[i]);
                else if (read == Prefetch::Closed)
                    closesocket(pending[i].nSocket);
                else if (now < pending[i].nDeadline)
                    continue;
                else
                    closesocket(pending[i].nSocket);
            }
            else if (now < pending[i].nDeadline)
                continue;
            else
                closesocket(pending[i].nSocket);
            pending.erase(pending.begin() + static_cast<long>(i));
        }
        if (fds[0].revents & (POLLNVAL | POLLERR | POLLHUP))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in peer = {};
        socklen_t size = sizeof peer;
        const int connection = accept(s, reinterpret_cast<sockaddr*>(&peer), &size);
        if (connection < 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The oldest pending connection makes room for the new one: a crowd of silent peers
        // never locks out a peer that speaks.
        size_t held = 0;
        for (const PendingConnection& waiting : pending)
            held += waiting.vReceived.size();
        while (!pending.empty() && (pending.size() >= MAX_PENDING || held > MAX_PENDING_BYTES))
        {
            held -= pending.front().vReceived.size();
            closesocket(pending.front().nSocket);
            pending.erase(pending.begin());
        }
        const uint64_t wait = g_nTimeOut > 0 ? static_cast<uint64_t>(g_nTimeOut) * 1000 : UINT64_MAX / 2;
        pending.push_back({connection, peer, now + wait, {}});
    }
    for (const PendingConnection& connection : pending)
        closesocket(connection.nSocket);
    record.bRunning = false;
    return nullptr;
}

void* ConnectionThread(void* lpConnectionRecord)
{
    NetConnectionRecord* record = static_cast<NetConnectionRecord*>(lpConnectionRecord);
    // The constructor runs the whole association.
    auto association =
        std::make_unique<MCServiceCP>(record->nSocket, record->peer, nullptr, std::move(record->vReceived));
    association->UpdateDatabase();
    const CStringA peer = association->GetPeerAETitle();
    CStringA trimmedPeer = peer;
    trimmedPeer.Trim();
    association->ForwardFiles(peer);
    for (const _SERVERLIST& node : NetRoutingDestinations(peer))
        association->ForwardFiles(trimmedPeer, node.szAETitle, node.szHost, node.nPort, false);
    association->Close();
    MCServicePool::RemoveService(association.get());
    delete record;
    association.reset(); // writes the closing lines of the association's log
    g_nConnectionThreads.fetch_sub(1);
    return nullptr;
}

std::vector<_SERVERLIST> NetRoutingDestinations(CStringA strPeerAETitle)
{
    strPeerAETitle.Trim();
    std::vector<_SERVERLIST> nodes;
    MCServicePool::GetServerList(nodes);
    std::vector<_SERVERLIST> destinations;
    for (const _ROUTINGRULE& rule : g_vcRules)
    {
        if (rule.nEnabled == 0)
            continue;
        CStringA source(rule.szSourceAETitle);
        source.Trim();
        if (source != "*ANY*" && source != strPeerAETitle)
            continue;
        CStringA destination(rule.szDestinationAETitle);
        destination.Trim();
        for (const _SERVERLIST& node : nodes)
        {
            CStringA title(node.szAETitle);
            title.Trim();
            if (title == destination)
            {
                _SERVERLIST target = node;
                NetCopyField(target.szAETitle, title);
                destinations.push_back(target);
                break;
            }
        }
    }
    return destinations;
}

bool DNL_CheckListenerPort(unsigned int nPort)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    // As the listener binds: connections of an earlier run still in TIME-WAIT do not count,
    // only a socket that really listens there.
    const int reuse = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    const bool bound = nPort <= 65535 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}

namespace
{
void* ListenerMain(void* lpRecord)
{
    return ServerThread(lpRecord);
}
} // namespace

bool NetStartListener(unsigned int nPort)
{
    NetCloseListenerSocket();
    NetJoinListener();
    g_arg.nSocket = -1;
    g_arg.nPort = nPort;
    g_arg.bStop = false;
    g_arg.bReady = false;
    g_arg.bRunning = true;
    if (nPort > 65535 || pthread_create(&g_arg.thread, nullptr, ListenerMain, &g_arg) != 0)
    {
        g_arg.bRunning = false;
        return false;
    }
    g_arg.bThread = true;
    // Callers may connect right after the start; wait until the socket listens or failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!g_arg.bReady && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_arg.bRunning && g_arg.nSocket != -1;
}

void NetCloseListenerSocket()
{
    g_arg.bStop = true;
    const int s = g_arg.nSocket.exchange(-1);
    if (s >= 0)
        closesocket(s);
}

void NetJoinListener()
{
    if (g_arg.bThread.exchange(false))
        pthread_join(g_arg.thread, nullptr);
}

unsigned int NetListenerPort()
{
    const int s = g_arg.nSocket;
    if (s < 0 || !g_arg.bRunning)
        return 0;
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}
