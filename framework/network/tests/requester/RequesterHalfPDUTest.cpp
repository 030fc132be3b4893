// A peer that sends the start of a PDU and then stops does not hold our requesters (the print
// requester among them) for the whole time-out: once its next bytes are the half-PDU wait late
// the association is aborted and the requester says why. The scripted peer is the judge: it
// sees the A-ABORT arrive.

#include "../provider/ProviderTestSupport.h"
#include "RequesterTestSupport.h"
#include "network/MCGetSCU.h"
#include "network/MCNGetPrintData.h"
#include "network/NetRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace reqtest;

namespace
{
constexpr const char* kSecondaryCaptureClass = "1.2.840.10008.5.1.4.1.1.7";

// Sets the half-PDU wait for a test and restores it.
struct ScopedHalfPDUWait
{
    explicit ScopedHalfPDUWait(unsigned int nMilliseconds) : saved(DNL_GetHalfPDUWait())
    {
        DNL_SetHalfPDUWait(nMilliseconds);
    }
    ~ScopedHalfPDUWait() { DNL_SetHalfPDUWait(saved); }
    unsigned int saved;
};

// The start of a PDU of the type that announces `length` bytes but brings only `sent` of them.
Bytes HalfPDU(unsigned char type, uint32_t length, size_t sent)
{
    Bytes out = {type,
                 0,
                 static_cast<unsigned char>(length >> 24),
                 static_cast<unsigned char>(length >> 16),
                 static_cast<unsigned char>(length >> 8),
                 static_cast<unsigned char>(length)};
    out.resize(6 + sent, 0);
    return out;
}

// What the peer saw after its script: the first byte of the next PDU it received (0 for none).
struct PeerSaw
{
    std::atomic<int> next{0};
};

void ReadWhatFollows(int s, PeerSaw& saw)
{
    const Bytes pdu = nettest::ReadPDU(s);
    saw.next = pdu.empty() ? 0 : pdu[0];
    if (saw.next == 0x05)
        nettest::SendAll(s, RELEASE_RP.data(), RELEASE_RP.size());
}

// Reads a request's command and, when one is announced, its data set.
Bytes ReadRequest(int s)
{
    const Bytes command = nettest::ReadPDU(s);
    if (command.size() < 12)
        return command;
    const size_t pdv = (size_t{command[6]} << 24) | (size_t{command[7]} << 16) | (command[8] << 8) | command[9];
    MCNetFieldArray fields;
    fields.FillFromBuffer(0, command.data() + 12, static_cast<unsigned long>(std::min(command.size(), 10 + pdv) - 12));
    if (10 + pdv >= command.size() && netmessage::CommandValue(fields, 0x0800) != 0x0101)
        nettest::ReadPDU(s);
    return command;
}

// Sends the bytes a few at a time, each piece well within the wait; the whole takes longer than
// the wait, so only a pause as long as it may end it.
void SendSlowly(int s, const Bytes& bytes)
{
    for (size_t at = 0; at < bytes.size(); at += 8)
    {
        nettest::SendAll(s, bytes.data() + at, std::min<size_t>(8, bytes.size() - at));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// Answers what a print of no images asks (the printer's N-GET, then the film session's N-CREATE
// and N-DELETE); the printer's attributes come a few bytes at a time.
void AnswerEmptyPrintSlowly(int s)
{
    const Bytes rq = ReadRequest(s);
    MCNetFieldArray request;
    if (rq.size() > 12)
        request.FillFromBuffer(0, rq.data() + 12, static_cast<unsigned long>(rq.size() - 12));
    MCNetFieldArray response = netmessage::ResponseCommand(request, 0x8110, 0x0000, 0x0000);
    netmessage::SetGroupLength(response);
    MCNetFieldArray printer;
    netmessage::SetText(printer, 0x2110, 0x0010, "NORMAL");
    Bytes out;
    netmessage::AppendMessage(out, response, 0, 1, netmessage::CONTROL_COMMAND, 0);
    netmessage::AppendMessage(out, printer, 0, 1, netmessage::CONTROL_DATA_SET, 0);
    SendSlowly(s, out);
    for (const unsigned short answer : {0x8140, 0x8150})
    {
        const Bytes rsp = ResponsePDU(ReadRequest(s), answer, 0x0000);
        nettest::SendAll(s, rsp.data(), rsp.size());
    }
}

MCNetFieldArray StudyQuery()
{
    MCNetFieldArray identifier;
    MCNetField study = Key(0x0020, 0x000D, "");
    identifier.Add(study);
    return identifier;
}
} // namespace

// Each case: what the peer sends after the association is asked for (nothing more is sent
// unless the case sends it), and the request that meets it. A peer that stops inside a PDU is
// aborted and named; one that sends a PDU slowly but steadily is answered and released.
TEST(RequesterHalfPDU, APeerThatStopsInsideAPDUIsAbortedAndNamed)
{
    const ScopedHalfPDUWait wait(1000);
    const char* const kHalfWay = "half-way through a PDU";
    struct Case
    {
        const char* name;
        Bytes associateReply; // empty: a whole A-ASSOCIATE-AC
        std::function<void(int)> after;
        std::function<bool(unsigned short)> request;
        bool succeeds;
        int peerSees; // the first byte of what the peer received next
    };
    const auto print = [](unsigned short port)
    {
        std::vector<CDicomFile*> none;
        MCNGetPrintData settings;
        return DNL_RequestDICOMPrint("PEER", "127.0.0.1", port, false, none, settings);
    };
    const auto find = [](unsigned short port)
    {
        std::vector<MCNetFieldArray> results;
        return DNL_RequestCFind("PEER", "127.0.0.1", port, false, "STUDY", StudyQuery(), results);
    };
    const Case cases[] = {
        {"an A-ASSOCIATE-AC cut after its first bytes", HalfPDU(0x02, 200, 10), nullptr,
         [](unsigned short port) { return DNL_RequestCEcho("PEER", "127.0.0.1", port, false); }, false, 0x07},
        {"a C-FIND response that stops inside its P-DATA",
         {},
         [](int s)
         {
             ReadRequest(s);
             const Bytes half = HalfPDU(0x04, 300, 40);
             nettest::SendAll(s, half.data(), half.size());
         },
         find,
         false,
         0x07},
        {"a C-GET sub-operation store whose data set stops half-way",
         {},
         [](int s)
         {
             ReadRequest(s);
             MCNetFieldArray command =
                 netmessage::RequestCommand(kSecondaryCaptureClass, 0x0001, 1, nullptr, 0, 0x0000);
             netmessage::SetText(command, 0x0000, 0x1000, "1.2.826.0.1.3680043.9999.66.1");
             netmessage::SetGroupLength(command);
             Bytes out;
             netmessage::AppendMessage(out, command, 0, 1, netmessage::CONTROL_COMMAND, 0);
             const Bytes half = HalfPDU(0x04, 5000, 1000);
             out.insert(out.end(), half.begin(), half.end());
             nettest::SendAll(s, out.data(), out.size());
         },
         [](unsigned short port)
         {
             const provtest::Storage database;
             MCGetSCU get("PEER", false);
             return get.Connect("127.0.0.1", port) &&
                    get.RequestCGet({nettest::Context(1, kSecondaryCaptureClass, {"1.2.840.10008.1.2"})},
                                    MCNetFieldArray());
         },
         false,
         0x07},
        {"a C-ECHO response sent a few bytes at a time, each well within the wait",
         {},
         [](int s) { SendSlowly(s, ResponsePDU(ReadRequest(s), 0x8030, 0x0000)); },
         [](unsigned short port) { return DNL_RequestCEcho("PEER", "127.0.0.1", port, false); },
         true,
         0x05},
        {"a printer's N-GET response that stops inside its P-DATA",
         {},
         [](int s)
         {
             ReadRequest(s);
             const Bytes half = HalfPDU(0x04, 300, 40);
             nettest::SendAll(s, half.data(), half.size());
         },
         print,
         false,
         0x07},
        {"a print whose printer answers a few bytes at a time, each well within the wait",
         {},
         AnswerEmptyPrintSlowly,
         print,
         true,
         0x05},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PeerSaw saw;
        bool answered = false;
        {
            ScriptedPeer peer(
                [&](int s)
                {
                    if (c.after)
                        c.after(s);
                    ReadWhatFollows(s, saw);
                },
                c.associateReply);
            answered = c.request(peer.Port());
        }
        const std::string said = static_cast<const char*>(DNL_GetLastFailure());
        EXPECT_EQ(answered, c.succeeds);
        EXPECT_EQ(saw.next, c.peerSees);
        if (c.succeeds)
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(kHalfWay), std::string::npos) << said;
    }
}
