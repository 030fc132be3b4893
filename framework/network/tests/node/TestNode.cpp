// A network node in a process of its own, for the tests that end it with kill -9:
//   lumora_test_node <database file> <storage folder> <log folder> <port> <AE title> [hold]
// Stores into the study database of the arguments and runs until SIGTERM or SIGINT. With
// "hold" the store writer makes no rows: every acknowledged file stays queued.

#include "database/NSSQLServer.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetSettings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

int main(int argc, char** argv)
{
    if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "hold") == 0))
    {
        std::fprintf(stderr, "usage: %s <database> <storage folder> <log folder> <port> <AE title> [hold]\n", argv[0]);
        return 2;
    }
    // Blocked before any thread starts, so that only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    DNL_InitDBase(argv[1], argv[2]);
    DNL_SetLogFolder(argv[3]);
    DNL_SetAcceptUnknownQueries(true);
    if (argc == 7)
        DBHoldStoreWriter(true);
    if (!DNL_InitNetLib("TestNode", "1.0", static_cast<unsigned int>(std::atoi(argv[4])), argv[5]))
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    DNL_EndNetLib();
    return 0;
}
