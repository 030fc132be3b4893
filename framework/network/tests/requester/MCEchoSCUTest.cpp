/*
 * Runs C-ECHO requests against DCMTK's storage provider and against scripted peers, and checks the
 * returned flag, the service result and the log text of each. A request goes either through the
 * static call, which takes host and port and connects by itself, or through an object that must be
 * connected first and then asked to echo. The polling helper at the top uses the static call to
 * wait until a provider answers. Later tests cover a closed port, replies that are split, negative
 * or missing, and a peer that stays silent.
 */
#include "network/MCEchoSCU.h"

#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "network/MCNetCEchoSCP.h"
#include "network/NetGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace reqtest;

// Retries a complete echo, because a provider that has just been started may not be listening yet.
// The deadline is tested only between attempts, so one begun just before the ten seconds are over
// still runs to its end and can exceed them.
bool reqtest::EchoWithin(unsigned short port, const char* aeTitle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (MCEchoSCU::RequestCEcho(aeTitle, "127.0.0.1", port, false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(MCEchoSCU, EchoesDcmtkStorageProvider)
{
    testsupport::TempFolder folder;
    StoreProvider provider(folder.Path());
    ASSERT_TRUE(provider.Started());
    // A successful echo proves that the provider takes associations, so the single Connect below
    // does not race with its start.
    ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));

    // The member form on a connection of our own, and the thread form.
    MCEchoSCU echo("STORESCP", true);
    ASSERT_TRUE(echo.Connect("127.0.0.1", provider.Port(), 3));
    EXPECT_EQ(echo.GetConnectionStatus(), CStringA("Connected"));
    EXPECT_TRUE(echo.RequestCEcho(MCEchoSCU::EchoContexts()));
    EXPECT_EQ(echo.GetServiceResult(), CStringA("Succeeded"));
    EXPECT_EQ(echo.GetService(), CStringA("C-ECHO"));
    EXPECT_EQ(echo.GetRole(), CStringA("SCU"));
    // The one request call also released the association and gave up the socket, which is why the
    // log already holds the A-RELEASE-AC.
    EXPECT_EQ(echo.GetSocket(), -1);
    const CStringA log = echo.GetLogMessage();
    EXPECT_TRUE(Contains(log, ") TLS - Message Contents\r\n"));
    EXPECT_TRUE(Contains(log, "    - Presentation Context 1: 1.2.840.10008.1.1\r\n"
                              "        - Proposed transfer syntax 1: 1.2.840.10008.1.2\r\n"));
    EXPECT_TRUE(Contains(log, "        - Accepted transfer syntax 1: 1.2.840.10008.1.2\r\n"));
    EXPECT_TRUE(Contains(log, "    - C-ECHO-RSP was received from AE Title \"STORESCP\"\r\n"));
    EXPECT_TRUE(Contains(log, "    - A-RELEASE-AC was received from AE Title \"STORESCP\"\r\n"));

    MCEchoSCU::CECHOARG argument;
    argument.strAETitle = "STORESCP";
    argument.strHost = "127.0.0.1";
    argument.nPort = provider.Port();
    // The thread gets a pointer to a local variable, so the join must come before its flags are
    // read and before the variable goes out of scope.
    std::thread worker(CEchoThread, &argument);
    worker.join();
    EXPECT_TRUE(argument.bDone);
    EXPECT_TRUE(argument.bResult);
}

TEST(MCEchoSCU, NoConnectionFails)
{
    // A port nobody listens on, and a host name (never looked up).
    const unsigned short closed = nettest::FreePort();
    for (const char* host : {"127.0.0.1", "localhost"})
    {
        MCEchoSCU echo("NOBODY", false);
        EXPECT_FALSE(echo.Connect(host, closed, 3)) << host;
        EXPECT_EQ(echo.GetServiceResult(), CStringA("Failed"));
        EXPECT_EQ(echo.GetConnectionStatus(), CStringA("Disconnected"));
        // Asking for a release without a connection must return false.
        EXPECT_FALSE(echo.RequestARelease("C-ECHO"));
        EXPECT_EQ(echo.GetSocket(), -1);
    }
    EXPECT_FALSE(MCEchoSCU::RequestCEcho("NOBODY", "127.0.0.1", closed, false));
}

TEST(MCEchoSCU, PeersThatDoNotAnswerWell)
{
    // Builds a peer script for one status. The inner lambda captures both values by copy, since it
    // runs after this call has returned.
    const auto echoRSP = [](unsigned short status, bool split)
    {
        return [status, split](int s)
        {
            const Bytes rq = nettest::ReadPDU(s);
            const Bytes rsp = ResponsePDU(rq, 0x8030, status);
            if (split)
            {
                // A PDU header is six bytes, so seven bytes deliver the header and one byte of the
                // body. The pause makes it likely that the requester sees the rest in a separate
                // read and has to join the two.
                nettest::SendAll(s, rsp.data(), 7);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                nettest::SendAll(s, rsp.data() + 7, rsp.size() - 7);
            }
            else
                nettest::SendAll(s, rsp.data(), rsp.size());
            AnswerRelease(s);
        };
    };
    const Bytes rejectPDU = {0x03, 0, 0, 0, 0, 4, 0, 1, 1, 1};
    struct Case
    {
        const char* name;
        ScriptedPeer::Script script;
        Bytes reply; // instead of the A-ASSOCIATE-AC
        bool result;
        const char* result_text;
        const char* log;
    };
    // A failure status makes the echo fail but not the association: that case still expects the
    // A-RELEASE-AC in its log. The rejected case needs no script, as no echo request follows a
    // rejection.
    const Case cases[] = {
        {"split response", echoRSP(0x0000, true), {}, true, "Succeeded", "C-ECHO-RSP was received"},
        {"failure status", echoRSP(0x0110, false), {}, false, "Failed", "A-RELEASE-AC was received"},
        {"closes", [](int s) { nettest::ReadPDU(s); }, {}, false, "Failed", "No data received"},
        {"aborts",
         [](int s)
         {
             nettest::ReadPDU(s);
             nettest::SendAll(s, ABORT.data(), ABORT.size());
         },
         {},
         false,
         "Failed",
         "\r\n==========================================\r\n### C-ECHO request was aborted by the server\r\n"
         "==========================================\r\n\r\n"},
        {"rejects", nullptr, rejectPDU, false, "Failed", "    - Association is rejected by the server\r\n"},
        {"release in two reads",
         [](int s)
         {
             const Bytes rq = nettest::ReadPDU(s);
             const Bytes rsp = ResponsePDU(rq, 0x8030, 0x0000);
             nettest::SendAll(s, rsp.data(), rsp.size());
             nettest::ReadPDU(s);
             // Four bytes end inside the six-byte header, before its length field is complete, so
             // the requester cannot yet know how much is to come.
             nettest::SendAll(s, RELEASE_RP.data(), 4);
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             nettest::SendAll(s, RELEASE_RP.data() + 4, RELEASE_RP.size() - 4);
         },
         {},
         true,
         "Succeeded",
         "    - A-RELEASE-AC was received from AE Title \"PEER\"\r\n"},
    };
    for (const Case& c : cases)
    {
        ScriptedPeer peer(c.script, c.reply);
        MCEchoSCU echo("PEER", false);
        // A failed connection ends the whole test, while a wrong result below is only recorded and
        // the remaining cases still run.
        ASSERT_TRUE(echo.Connect("127.0.0.1", peer.Port(), 3)) << c.name;
        EXPECT_EQ(echo.RequestCEcho(MCEchoSCU::EchoContexts()), c.result) << c.name;
        EXPECT_EQ(echo.GetServiceResult(), CStringA(c.result_text)) << c.name;
        EXPECT_TRUE(Contains(echo.GetLogMessage(), c.log)) << c.name << "\n" << echo.GetLogMessage();
        echo.Close();
    }
}

TEST(MCEchoSCU, SilentPeerTimesOut)
{
    // Declared first, so it is destroyed last and covers the whole life of the peer and the
    // requester.
    const nettest::ScopedTimeOut timeOut(1);
    ScriptedPeer peer(
        [](int s)
        {
            nettest::ReadPDU(s);
            // Silent until the requester gives up and closes.
            nettest::ReadPDU(s);
        });
    MCEchoSCU echo("PEER", false);
    ASSERT_TRUE(echo.Connect("127.0.0.1", peer.Port(), 1));
    EXPECT_FALSE(echo.RequestCEcho(MCEchoSCU::EchoContexts()));
    EXPECT_EQ(echo.GetServiceResult(), CStringA("Failed"));
    EXPECT_TRUE(Contains(echo.GetLogMessage(), "# Service time-out\r\n\r\n"));
    echo.Close();
}
