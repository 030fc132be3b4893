#pragma once

// The engine's provider port: one listener thread accepts connections and starts one
// association thread per connection, which runs the provider association, enters what was
// received in the database, forwards and routes it, and ends. Also the thread helpers of the
// engine and the port check the application makes before it starts the engine.

#include "core/CStringA.h"
#include "network/NetNodes.h"

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <vector>

typedef void* (*NetThreadFunction)(void*);

// Runs the function on a detached thread. Only the function and its argument matter: the other
// parameters are there for the callers' signature and are ignored, and the thread ID comes back
// as 0. Returns null if the thread could not be created.
pthread_t* CreateThread(void* lpSecurity, unsigned long nStackSize, NetThreadFunction lpFunction, void* lpArgument,
                        unsigned int nFlags, unsigned int* lpThreadID);
// Forgets a handle made by CreateThread; the thread goes on to its end.
void CloseThreadHandle(pthread_t* lpThread);
// Asks that one thread to end at its next cancellation point; true when it could be reached.
bool TerminateThread(pthread_t* lpThread, unsigned int nExitCode);
// Sleeps 1 ms.
void DNL_PeekMessage();
// Threads started by CreateThread that have not ended yet.
int NetRunningThreadCount();

// The process-wide listener record.
struct NetListenerRecord
{
    pthread_t thread = {};
    std::atomic<bool> bThread{false};  // a listener thread was started and not yet ended by us
    std::atomic<bool> bRunning{false}; // the thread has not left its loop
    std::atomic<bool> bReady{false};   // the thread has listened or given up
    std::atomic<int> nSocket{-1};
    unsigned int nThreadID = 0;
    unsigned int nPort = 0;
    std::atomic<bool> bStop{false};
};
extern NetListenerRecord g_arg;

// One accepted connection; the association thread frees it.
struct NetConnectionRecord
{
    int nSocket = -1;
    unsigned int nThreadID = 0;
    sockaddr_in peer = {};
    // What the listener already read of the connection (the A-ASSOCIATE-RQ, whole or not).
    std::vector<unsigned char> vReceived;
};

// Listens on the record's port until it is stopped; the record stays its owner's. Returns null.
void* ServerThread(void* lpListenerRecord);
// Serves one accepted connection and deletes its record (new'd by the listener); returns null.
void* ConnectionThread(void* lpConnectionRecord);

// The nodes the routing rules send a peer's received files to, in rule order, one entry per
// rule that applies (AE titles trimmed); the node list is copied under its lock.
std::vector<_SERVERLIST> NetRoutingDestinations(CStringA strPeerAETitle);

// True when a TCP socket can be bound to the port on all interfaces now (0: any free port).
bool DNL_CheckListenerPort(unsigned int nPort);

// Starts the listener thread on the port and waits until it listens or has given up; ends
// the thread of an earlier start first. True when it listens.
bool NetStartListener(unsigned int nPort);
// Sets the stop flag and closes the listening socket; the thread ends by itself.
void NetCloseListenerSocket();
// Waits for the listener thread of the last start to end.
void NetJoinListener();
// The port the listener listens on (the one chosen when it was given 0), 0 when none.
unsigned int NetListenerPort();
