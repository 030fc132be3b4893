// The provider's upper layer as a raw peer meets it: what each proposed context is answered,
// which requests are refused outright, what malformed or out-of-order PDUs get back, and the
// time-outs and limits that bound what a peer can hold.

#include "network/MCServiceCP.h"
#include "network/NetGlobals.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

using namespace provtest;

namespace
{
using Bytes = std::vector<unsigned char>;

// Settings the tests change, put back after each.
class Protocol : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_nTimeOut = m_nTimeOut;
        DNL_SetCheckCalledAETitle(false);
        DNL_SetMaxMessageSize(1024ull * 1024 * 1024);
        DNL_SetMaxInflatedSize(256ull * 1024 * 1024);
        DNL_SetMaxPDULength(65534);
        DNL_SetHalfPDUWait(10000);
        DNL_SetAETitle(m_strAETitle);
    }

    Storage m_storage;

private:
    unsigned int m_nTimeOut = g_nTimeOut;
    CStringA m_strAETitle = DNL_GetAETitle();
};

Bytes CommandBytes(MCNetFieldArray command)
{
    netmessage::SetGroupLength(command);
    std::unique_ptr<MCNetData> encoded(netmessage::EncodeCommand(command));
    return Bytes(encoded->GetData(), encoded->GetData() + encoded->GetDataSize());
}

Bytes Header(unsigned char type, uint32_t length)
{
    return {type,
            0,
            static_cast<unsigned char>(length >> 24),
            static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length)};
}

// One P-DATA-TF PDU with the PDVs given; extra bytes after them count in the PDU length.
Bytes PData(const std::vector<PDV>& pdvs, const Bytes& extra = {})
{
    Bytes body;
    for (const PDV& pdv : pdvs)
    {
        const Bytes item = Header(0, static_cast<uint32_t>(pdv.value.size() + 2));
        body.insert(body.end(), item.begin() + 2, item.end());
        body.insert(body.end(), {pdv.contextID, pdv.control});
        body.insert(body.end(), pdv.value.begin(), pdv.value.end());
    }
    body.insert(body.end(), extra.begin(), extra.end());
    return Join(Header(0x04, static_cast<uint32_t>(body.size())), body);
}

Bytes RequestBytes()
{
    MCNetAAssociate associate;
    std::unique_ptr<MCNetData> rq(
        associate.CreateAAssociateRQ("RAWPEER", "VISTREL", {{1, VERIFICATION, {IMPLICIT_LE}}}));
    return Bytes(rq->GetData(), rq->GetData() + rq->GetDataSize());
}

Bytes Patched(Bytes bytes, size_t at, std::initializer_list<unsigned char> values)
{
    for (unsigned char v : values)
        bytes.at(at++) = v;
    return bytes;
}

// The contexts every associated case proposes: verification (1), CT storage (3) and a class
// nobody serves (5, refused).
const std::vector<MCPresentationContext> PROPOSED = {
    {1, VERIFICATION, {IMPLICIT_LE}}, {3, CT_STORAGE, {IMPLICIT_LE}}, {5, "1.2.3.4.5.6.7", {IMPLICIT_LE}}};

TEST_F(Protocol, EachContextIsAnsweredByWhatIsServed)
{
    struct Case
    {
        MCPresentationContext proposed;
        unsigned char result;
        const char* syntax;
    };
    const Case cases[] = {
        {{1, VERIFICATION, {IMPLICIT_LE}}, 0, IMPLICIT_LE},
        {{3, "1.2.3.4.5.6.7", {"9.9.9.9"}}, 3, ""},
        {{5, CT_STORAGE, {"9.9.9.9"}}, 4, ""},
        {{7, CT_STORAGE, {DEFLATED_LE}}, 0, DEFLATED_LE}, // inflated when it arrives
        {{9, CT_STORAGE, {EXPLICIT_LE, IMPLICIT_LE}}, 0, EXPLICIT_LE},
        {{11, CT_STORAGE, {"1.2.840.10008.1.2.4.80"}}, 0, "1.2.840.10008.1.2.4.80"},
        // Query contexts carry no pixel data: no encapsulated syntax for them.
        {{13, "1.2.840.10008.5.1.4.1.2.2.1", {"1.2.840.10008.1.2.4.70", IMPLICIT_LE}}, 0, IMPLICIT_LE},
        {{15, "1.2.840.10008.5.1.4.31", {IMPLICIT_LE}}, 3, ""},          // worklist is not served
        {{17, "1.2.840.10008.5.1.1.1", {IMPLICIT_LE}}, 3, ""},           // film session, print provider off
        {{19, "1.2.840.10008.5.1.1.18", {IMPLICIT_LE}}, 0, IMPLICIT_LE}, // its N-ACTION is always served
        {{2, VERIFICATION, {IMPLICIT_LE}}, 2, ""},                       // even ID
        {{1, VERIFICATION, {IMPLICIT_LE}}, 2, ""},                       // ID used already
    };
    std::vector<MCPresentationContext> proposed;
    for (const Case& c : cases)
        proposed.push_back(c.proposed);
    Provider provider;
    RawPeer peer(provider.PortNumber());
    const Bytes ac = peer.Request(proposed);
    ASSERT_FALSE(ac.empty());
    ASSERT_EQ(ac[0], 0x02);
    const auto answers = ContextAnswers(ac);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
    {
        EXPECT_EQ(answers[i].id, cases[i].proposed.nID) << i;
        EXPECT_EQ(answers[i].result, cases[i].result) << cases[i].proposed.strAbstractSyntax;
        EXPECT_EQ(answers[i].syntax, cases[i].syntax) << cases[i].proposed.strAbstractSyntax;
    }
    // The refused context cannot carry a request.
    ASSERT_TRUE(peer.Send(Message(Command(0x0030, 1, 0x0101), 3)));
    const Bytes abort = peer.Read();
    ASSERT_EQ(abort.size(), 10u);
    EXPECT_EQ(abort[0], 0x07);
    peer.HalfClose();
    EXPECT_EQ(provider.Finish().result, "Failed");
}

TEST_F(Protocol, OnlyOneHundredTwentyEightContextsAreTold)
{
    // 200 contexts with wrapping IDs: the odd numbers run out after 128.
    std::vector<MCPresentationContext> proposed;
    for (int i = 0; i < 200; ++i)
        proposed.push_back({static_cast<unsigned char>(2 * i + 1), VERIFICATION, {IMPLICIT_LE}});
    Provider provider;
    RawPeer peer(provider.PortNumber());
    const auto answers = ContextAnswers(peer.Request(proposed));
    ASSERT_EQ(answers.size(), 200u);
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].result, i < 128 ? 0 : 2) << i;
    ASSERT_TRUE(peer.Send(Message(Command(0x0030, 1, 0x0101), 255)));
    EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0100), 0x8030);
    ASSERT_TRUE(peer.Send(ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    EXPECT_EQ(provider.Finish().result, "Succeeded");
}

// The maximum PDU length of the A-ASSOCIATE-AC is the setting (kept within 4096 bytes and
// 1 MiB); a P-DATA one byte longer is refused, one of exactly that length is read.
TEST_F(Protocol, TheAnnouncedMaximumPDULengthIsTheSetting)
{
    const struct
    {
        unsigned int setting, announced;
    } cases[] = {{16384, 16384}, {100, 4096}, {1u << 30, 1u << 20}};
    for (const auto& c : cases)
    {
        DNL_SetMaxPDULength(c.setting);
        for (const uint32_t length : {c.announced + 1, c.announced})
        {
            Provider provider;
            RawPeer peer(provider.PortNumber());
            const Bytes ac = peer.Request(PROPOSED);
            ASSERT_FALSE(ac.empty());
            // The maximum length sub-item (51H) of the user information.
            const Bytes item = {0x51, 0, 0, 4};
            const auto at = std::search(ac.begin() + 74, ac.end(), item.begin(), item.end());
            ASSERT_NE(at, ac.end()) << c.setting;
            EXPECT_EQ(Get32(ac, static_cast<size_t>(at - ac.begin()) + 4), c.announced) << c.setting;
            // A store whose data set comes in a PDU of that length: refused with an A-ABORT when
            // too long, otherwise read and answered (C000H: zeros are no data set).
            Bytes store = Message(Command(0x0001, 3, 0x0102, CT_STORAGE), 3);
            store = Join(store, PData({{3, 0x00, Bytes(length - 6, 0)}}));
            ASSERT_TRUE(peer.Send(Join(store, PData({{3, 0x02, {0, 0}}})))) << c.setting;
            peer.HalfClose();
            const Bytes answer = peer.Read();
            if (length > c.announced)
            {
                EXPECT_EQ(answer, Bytes({0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6})) << c.setting;
            }
            else
            {
                EXPECT_EQ(Value(ReadCommand(answer), 0x0900), 0xC000) << c.setting;
            }
            provider.Finish();
        }
    }
}

TEST_F(Protocol, WrongApplicationContextOrCalledTitleIsRejected)
{
    DNL_SetAETitle("VISTREL");
    struct Case
    {
        const char* name;
        const char* called;
        const char* applicationContext;
        bool check;
        Bytes answer; // the first 10 bytes, or the PDU type alone for an A-ASSOCIATE-AC
    };
    const Case cases[] = {
        {"wrong application context", "VISTREL", "1.2.3.4", false, {0x03, 0, 0, 0, 0, 4, 0, 1, 1, 2}},
        {"other called title, check off", "SOMEONE", nullptr, false, {0x02}},
        {"other called title, check on", "SOMEONE", nullptr, true, {0x03, 0, 0, 0, 0, 4, 0, 1, 1, 7}},
        {"own called title, check on", "VISTREL", nullptr, true, {0x02}},
    };
    for (const Case& c : cases)
    {
        DNL_SetCheckCalledAETitle(c.check);
        Provider provider;
        RawPeer peer(provider.PortNumber());
        const Bytes answer = peer.Request({}, c.called, c.applicationContext);
        ASSERT_GE(answer.size(), c.answer.size()) << c.name;
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + static_cast<long>(c.answer.size())), c.answer) << c.name;
        peer.HalfClose();
        provider.Finish();
    }

    // echoscu hears the same refusal.
    DNL_SetCheckCalledAETitle(true);
    Provider provider;
    const auto echo =
        testsupport::RunTool({LUMORA_TOOL_ECHOSCU, "-aet", "ECHOER", "-aec", "WRONG", "127.0.0.1", provider.Port()});
    EXPECT_NE(echo.exitCode, 0);
    EXPECT_NE((echo.output + echo.errors).find("Called AE Title Not Recognized"), std::string::npos)
        << echo.output << echo.errors;
    EXPECT_EQ(provider.Finish().result, "Failed");
}

// What a peer sends on a fresh connection (after an association when asked) and what the
// provider answers: the PDU type (NONE: the connection closes without a word; 04H: the echo
// response), the A-ABORT or A-ASSOCIATE-RJ fields, and the association's result.
constexpr int NONE = -1;
struct PeerCase
{
    const char* name;
    bool associate;
    Bytes bytes;
    int type;
    unsigned char first, source, reason;
    const char* result;
};

// Runs the case; with waitForTimer the peer keeps its side open, so only the provider's timer
// ends the connection.
void RunPeerCase(const PeerCase& c, bool waitForTimer)
{
    Provider provider;
    {
        RawPeer peer(provider.PortNumber());
        if (c.associate)
        {
            ASSERT_TRUE(peer.Associate(PROPOSED)) << c.name;
        }
        if (!c.bytes.empty())
        {
            ASSERT_TRUE(peer.Send(c.bytes)) << c.name;
        }
        if (!waitForTimer)
            peer.HalfClose();
        const Bytes answer = peer.Read();
        if (c.type == NONE)
        {
            EXPECT_TRUE(answer.empty()) << c.name;
        }
        else if (c.type == 0x04)
        {
            EXPECT_EQ(Value(ReadCommand(answer), 0x0100), 0x8030) << c.name;
        }
        else
        {
            const Bytes expected = {static_cast<unsigned char>(c.type), 0, 0, 0, 0, 4, 0, c.first, c.source, c.reason};
            EXPECT_EQ(answer, expected) << c.name;
        }
        EXPECT_TRUE(peer.ClosedByPeer()) << c.name;
    }
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.result, c.result) << c.name << "\n" << outcome.log;
}

// An AE title of spaces only names no peer: the request is rejected permanently, by the
// service user, as a calling (3) or called (7) title not recognised.
TEST_F(Protocol, AETitlesOfSpacesOnlyAreRejected)
{
    const Bytes spaces(16, ' ');
    auto blank = [&](size_t at)
    {
        Bytes rq = RequestBytes();
        std::copy(spaces.begin(), spaces.end(), rq.begin() + static_cast<long>(at));
        return rq;
    };
    const PeerCase cases[] = {
        {"calling title of spaces", false, blank(26), 0x03, 1, 1, 3, "Failed"},
        {"called title of spaces", false, blank(10), 0x03, 1, 1, 7, "Failed"},
    };
    for (const PeerCase& c : cases)
        RunPeerCase(c, false);
}

// Bytes a peer sends that are no message the provider can serve, and what it answers: an
// A-ABORT with its source and reason, an A-ASSOCIATE-RJ during negotiation, nothing where the
// peer itself ended or never finished, or the response to a command that came in fragments.
TEST_F(Protocol, MalformedAndOutOfOrderPDUsAreAnsweredAsTheStandardSays)
{
    const Bytes echoCommand = CommandBytes(Command(0x0030, 7, 0x0101));
    const Bytes echo = Message(Command(0x0030, 7, 0x0101));
    const size_t half = echoCommand.size() / 2;
    const Bytes firstHalf(echoCommand.begin(), echoCommand.begin() + static_cast<long>(half));
    const Bytes secondHalf(echoCommand.begin() + static_cast<long>(half), echoCommand.end());
    const Bytes storeCommand = CommandBytes(Command(0x0001, 3, 0x0102, CT_STORAGE));
    const Bytes rq = RequestBytes();
    const PeerCase cases[] = {
        {"P-DATA before association", false, echo, 0x07, 0, 2, 2, "Failed"},
        {"unknown PDU type first", false, Bytes{0x7E, 0, 0, 0, 0, 2, 1, 2}, 0x07, 0, 2, 1, "Failed"},
        {"A-ASSOCIATE-RQ longer than any", false, Header(0x01, 0x7FFFFFFF), 0x07, 0, 2, 6, "Failed"},
        {"item past its A-ASSOCIATE-RQ", false, Patched(rq, 76, {0xFF, 0xFF}), 0x07, 0, 2, 6, "Failed"},
        {"protocol version 2", false, Patched(rq, 6, {0, 2}), 0x03, 1, 2, 2, "Failed"},
        {"truncated A-ASSOCIATE-RQ", false, Bytes{0x01, 0, 0, 0, 0, 200, 0, 1}, NONE, 0, 0, 0, "Failed"},
        {"A-ABORT instead of a request", false, Bytes{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}, NONE, 0, 0, 0, "Failed"},
        {"second A-ASSOCIATE-RQ", true, rq, 0x07, 0, 2, 2, "Failed"},
        {"unknown PDU type", true, Bytes{0x7E, 0, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6}, 0x07, 0, 2, 1, "Failed"},
        {"P-DATA longer than we announced", true, Header(0x04, 65535), 0x07, 0, 2, 6, "Failed"},
        {"P-DATA announcing 4 GB", true, Header(0x04, 0xFFFFFFFF), 0x07, 0, 2, 6, "Failed"},
        {"P-DATA without a PDV", true, Header(0x04, 0), 0x07, 0, 2, 6, "Failed"},
        {"PDV longer than its PDU", true, Patched(echo, 9, {0xF0}), 0x07, 0, 2, 6, "Failed"},
        {"PDV item length below 2", true, Patched(echo, 6, {0, 0, 0, 1}), 0x07, 0, 2, 6, "Failed"},
        {"PDU longer than its PDVs", true, PData({{1, 0x03, echoCommand}}, {1, 2, 3}), 0x07, 0, 2, 6, "Failed"},
        {"command that does not decode", true, PData({{1, 0x03, {1, 2, 3, 4, 5, 6}}}), 0x07, 0, 2, 6, "Failed"},
        {"data set control byte on a command", true, PData({{1, 0x00, echoCommand}}), 0x07, 0, 2, 6, "Failed"},
        {"reserved control bits", true, PData({{1, 0x07, echoCommand}}), 0x07, 0, 2, 6, "Failed"},
        {"context never proposed", true, PData({{7, 0x03, echoCommand}}), 0x07, 0, 2, 6, "Failed"},
        {"context refused", true, PData({{5, 0x03, echoCommand}}), 0x07, 0, 2, 6, "Failed"},
        {"data set on another context", true, PData({{3, 0x03, storeCommand}, {1, 0x02, {0, 0}}}), 0x07, 0, 2, 6,
         "Failed"},
        {"command fragment then a release", true, Join(PData({{1, 0x01, firstHalf}}), ReleaseRQ), 0x07, 0, 2, 2,
         "Failed"},
        {"command in two fragments of one PDU", true, PData({{1, 0x01, firstHalf}, {1, 0x03, secondHalf}}), 0x04, 0, 0,
         0, "Failed"},
        {"command in two PDUs", true, Join(PData({{1, 0x01, firstHalf}}), PData({{1, 0x03, secondHalf}})), 0x04, 0, 0,
         0, "Failed"},
        {"A-ABORT", true, Bytes{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}, NONE, 0, 0, 0, "Aborted"},
    };
    for (const PeerCase& c : cases)
        RunPeerCase(c, false);
}

// With the time-out at one second: a peer that says nothing, stops half-way or leaves an
// association idle is cut off, the association with an A-ABORT.
TEST_F(Protocol, SilentPeersAreCutOff)
{
    g_nTimeOut = 1;
    const Bytes zeroLengthCommand = PData({{1, 0x01, {}}});
    const Bytes rq = RequestBytes();
    const PeerCase cases[] = {
        // Without an association the result is "Failed" whatever ended it.
        {"silent connection", false, {}, NONE, 0, 0, 0, "Failed"},
        {"half-sent A-ASSOCIATE-RQ", false, Bytes(rq.begin(), rq.begin() + 30), NONE, 0, 0, 0, "Failed"},
        {"idle association", true, {}, 0x07, 0, 2, 0, "Failed (time out)"},
        {"zero-length command fragment", true, zeroLengthCommand, 0x07, 0, 2, 0, "Failed (time out)"},
    };
    for (const PeerCase& c : cases)
        RunPeerCase(c, true);
}

// A first PDU that is no request is answered by its header alone: a peer that sends only the
// header of a P-DATA-TF or an A-RELEASE-RQ and keeps its side open is told A-ABORT, not left
// holding a thread until the time-out.
TEST_F(Protocol, ABareHeaderOfAnotherPDUFirstIsAbortedAtOnce)
{
    g_nTimeOut = 5;
    const PeerCase cases[] = {
        {"bare P-DATA header", false, Header(0x04, 256), 0x07, 0, 2, 2, "Failed"},
        {"bare A-RELEASE-RQ header", false, Header(0x05, 4), 0x07, 0, 2, 2, "Failed"},
        {"bare unknown PDU header", false, Header(0x7E, 16), 0x07, 0, 2, 1, "Failed"},
    };
    for (const PeerCase& c : cases)
        RunPeerCase(c, true);
}

// Requests this node does not serve are answered with the failure status their response
// allows and the association goes on; a command for which no response exists ends it with an
// A-ABORT, never a bare close.
TEST_F(Protocol, UnservedRequestsAreAnsweredNotDropped)
{
    MCNetFieldArray dataSet;
    netmessage::SetText(dataSet, 0x0008, 0x0016, CT_STORAGE);
    netmessage::SetText(dataSet, 0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.77");
    std::unique_ptr<MCNetData> encoded(netmessage::EncodeDataSet(dataSet, 0));
    const Bytes data(encoded->GetData(), encoded->GetData() + encoded->GetDataSize());
    const struct
    {
        const char* name;
        Bytes bytes;
        int response; // NONE: an A-ABORT comes
        int status;
    } cases[] = {
        {"N-EVENT-REPORT", Message(Command(0x0100, 9, 0x0101)), 0x8100, 0x0211},
        {"N-SET with the print provider off", Message(Command(0x0120, 9, 0x0101)), 0x8120, 0x0122},
        {"N-GET with the print provider off", Message(Command(0x0110, 9, 0x0101)), 0x8110, 0x0122},
        {"CT image on the verification context", Message(Command(0x0001, 9, 0x0102, CT_STORAGE), 1, &data), 0x8001,
         0x0122},
        {"unknown command field", Message(Command(0x0777, 9, 0x0101)), NONE, 0},
    };
    for (const auto& c : cases)
    {
        Provider provider;
        RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate(PROPOSED)) << c.name;
        ASSERT_TRUE(peer.Send(c.bytes)) << c.name;
        const Bytes answer = peer.Read();
        ASSERT_FALSE(answer.empty()) << c.name;
        if (c.response == NONE)
        {
            EXPECT_EQ(answer[0], 0x07) << c.name;
            EXPECT_TRUE(peer.ClosedByPeer()) << c.name;
        }
        else
        {
            const MCNetFieldArray response = ReadCommand(answer);
            EXPECT_EQ(Value(response, 0x0100), c.response) << c.name;
            EXPECT_EQ(Value(response, 0x0120), 9) << c.name;
            EXPECT_EQ(Value(response, 0x0900), c.status) << c.name;
            // The association goes on: an echo is answered and a release accepted.
            ASSERT_TRUE(peer.Send(Message(Command(0x0030, 10, 0x0101)))) << c.name;
            EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0100), 0x8030) << c.name;
            ASSERT_TRUE(peer.Send(ReleaseRQ)) << c.name;
            const Bytes rp = peer.Read();
            ASSERT_FALSE(rp.empty()) << c.name;
            EXPECT_EQ(rp[0], 0x06) << c.name;
        }
        peer.Close();
        EXPECT_EQ(provider.Finish().storedFiles, 0u) << c.name;
    }
}

// The bytes as a raw deflate stream, as the deflated transfer syntax carries them.
Bytes Deflated(const Bytes& plain)
{
    z_stream stream = {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, plain.size()));
    stream.next_in = const_cast<unsigned char*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A C-STORE-RQ on the context with its data set in fragments of 30000 bytes.
Bytes StoreWithDataSet(unsigned char contextID, const Bytes& dataSet)
{
    Bytes out = Message(Command(0x0001, 3, 0x0102, CT_STORAGE), contextID);
    for (size_t at = 0; at < dataSet.size(); at += 30000)
    {
        const size_t end = std::min(dataSet.size(), at + 30000);
        out = Join(out,
                   PData({{contextID, static_cast<unsigned char>(end == dataSet.size() ? 0x02 : 0x00),
                           Bytes(dataSet.begin() + static_cast<long>(at), dataSet.begin() + static_cast<long>(end))}}));
    }
    return out;
}

// A data set beyond the largest message, a deflated one that would grow far beyond what came
// or beyond the inflated-size setting, and one that does not inflate are answered with a
// failure status, none of them kept, and the association goes on.
TEST_F(Protocol, OversizedAndInflatingDataSetsAreRefusedWithAStatus)
{
    std::mt19937 random(7);
    Bytes noise(200000);
    for (unsigned char& byte : noise)
        byte = static_cast<unsigned char>(random());
    const struct
    {
        const char* name;
        uint64_t largestMessage, largestInflated;
        unsigned char context;
        Bytes dataSet;
        int status;
    } cases[] = {
        {"beyond the largest message", 65536, 256u << 20, 3, Bytes(90000, 0x11), 0xA700},
        {"inflating a thousandfold", 1u << 30, 256u << 20, 7, Deflated(Bytes(48u << 20, 0)), 0xA700},
        {"inflating beyond the setting", 1u << 30, 65536, 7, Deflated(noise), 0xA700},
        {"not a deflate stream", 1u << 30, 256u << 20, 7, Bytes(5000, 0xFF), 0xC000},
    };
    std::vector<MCPresentationContext> proposed = PROPOSED;
    proposed.push_back({7, CT_STORAGE, {DEFLATED_LE}});
    for (const auto& c : cases)
    {
        DNL_SetMaxMessageSize(c.largestMessage);
        DNL_SetMaxInflatedSize(c.largestInflated);
        Provider provider;
        RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate(proposed)) << c.name;
        ASSERT_TRUE(peer.Send(StoreWithDataSet(c.context, c.dataSet))) << c.name;
        const MCNetFieldArray response = ReadCommand(peer.Read());
        EXPECT_EQ(Value(response, 0x0100), 0x8001) << c.name;
        EXPECT_EQ(Value(response, 0x0900), c.status) << c.name;
        ASSERT_TRUE(peer.Send(Message(Command(0x0030, 10, 0x0101)))) << c.name;
        EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0100), 0x8030) << c.name;
        ASSERT_TRUE(peer.Send(ReleaseRQ)) << c.name;
        peer.Read();
        peer.Close();
        EXPECT_EQ(provider.Finish().storedFiles, 0u) << c.name;
    }
}

// A small CT data set (no pixel module) of its own instance, in implicit VR.
Bytes StorableDataSet(const char* sop)
{
    MCNetFieldArray dataSet;
    netmessage::SetText(dataSet, 0x0008, 0x0016, CT_STORAGE);
    netmessage::SetText(dataSet, 0x0008, 0x0018, sop);
    netmessage::SetText(dataSet, 0x0010, 0x0010, "HALF^WAY");
    netmessage::SetText(dataSet, 0x0010, 0x0020, "H1");
    netmessage::SetText(dataSet, 0x0020, 0x000D, "1.2.826.0.1.3680043.2.1143.66");
    netmessage::SetText(dataSet, 0x0020, 0x000E, "1.2.826.0.1.3680043.2.1143.66.1");
    std::unique_ptr<MCNetData> encoded(netmessage::EncodeDataSet(dataSet, 0));
    return Bytes(encoded->GetData(), encoded->GetData() + encoded->GetDataSize());
}

// Inside an association, a PDU that stops after its header or part of its body is aborted
// once its next bytes are a half-PDU wait late, long before the association's time-out; the
// file acknowledged before it stays stored. A store whose PDUs trickle in, each piece within
// the wait but the whole far beyond it, is taken.
TEST_F(Protocol, APDUThatStopsHalfWayIsAbortedAndWhatCameBeforeIsKept)
{
    g_nTimeOut = 60;
    DNL_SetHalfPDUWait(1500);
    const Bytes command = Message(Command(0x0030, 9, 0x0101));
    const struct
    {
        const char* name;
        Bytes half;
    } cases[] = {
        {"bare P-DATA header", Header(0x04, 256)},
        {"header and part of the body", Bytes(command.begin(), command.end() - 4)},
        {"part of a header", Bytes(command.begin(), command.begin() + 3)},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string sop = "1.2.826.0.1.3680043.2.1143.66.1." + std::to_string(++n);
        Provider provider;
        RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate(PROPOSED)) << c.name;
        ASSERT_TRUE(peer.Send(StoreWithDataSet(3, StorableDataSet(sop.c_str())))) << c.name;
        EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0900), 0x0000) << c.name;
        ASSERT_TRUE(peer.Send(c.half)) << c.name;
        // The peer's read waits 10 s: the time-out alone would leave it without an answer.
        EXPECT_EQ(peer.Read(), Bytes({0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0})) << c.name;
        EXPECT_TRUE(peer.ClosedByPeer()) << c.name;
        provider.Finish();
        EXPECT_EQ(m_storage.Query("select count(*) from IMAGE where SOP_INSTANCE_UID = '" + sop + "'"), "1\n")
            << c.name;
        // The store counted it in its series.
        EXPECT_EQ(m_storage.Query("select FILES_IN_SERIES from SERIES"), std::to_string(n) + "\n") << c.name;
    }

    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate(PROPOSED));
    const Bytes slow = StoreWithDataSet(3, StorableDataSet("1.2.826.0.1.3680043.2.1143.66.2.1"));
    constexpr size_t kPieces = 16;
    for (size_t i = 0; i < kPieces; ++i)
    {
        const size_t from = slow.size() * i / kPieces, to = slow.size() * (i + 1) / kPieces;
        ASSERT_TRUE(peer.Send(Bytes(slow.begin() + static_cast<long>(from), slow.begin() + static_cast<long>(to))));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const MCNetFieldArray response = ReadCommand(peer.Read());
    EXPECT_EQ(Value(response, 0x0100), 0x8001);
    EXPECT_EQ(Value(response, 0x0900), 0x0000);
    ASSERT_TRUE(peer.Send(ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    peer.Close();
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    EXPECT_EQ(
        m_storage.Query("select count(*) from IMAGE where SOP_INSTANCE_UID = '1.2.826.0.1.3680043.2.1143.66.2.1'"),
        "1\n");
}

} // namespace
