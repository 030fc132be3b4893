/*
 * Checks how association requests and answers are built and parsed, first in memory and then
 * against a running storescp. RequestBytes builds an A-ASSOCIATE-RQ, AcceptBytes parses it and
 * builds the provider's A-ASSOCIATE-AC, and the tests look at fixed offsets or feed altered copies
 * back to the parsers. A failed parse has two outcomes that the tests keep apart: with
 * IsPartialData true more bytes may still complete the PDU, with false it is refused for good.
 * Variable items start at byte 74, behind the 6-byte PDU header and 68 bytes of fixed fields.
 */
#include "network/MCNetAAssociate.h"

#include "core/tests/TestSupport.h"
#include "network/MCService.h"
#include "network/NetGlobals.h"
#include "network/tests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

const char* const VERIFICATION = "1.2.840.10008.1.1";
const char* const CT_STORAGE = "1.2.840.10008.5.1.4.1.1.2";
const char* const IMPLICIT_LE = "1.2.840.10008.1.2";
const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";

using nettest::Context;

// Returns a copy, so the bytes outlive the MCNetData that the callers' unique_ptr frees.
Bytes ToBytes(const MCNetData* data)
{
    return Bytes(data->GetData(), data->GetData() + data->GetDataSize());
}

Bytes RequestBytes(const char* calling, const char* called, const std::vector<MCPresentationContext>& contexts)
{
    MCNetAAssociate associate;
    std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ(calling, called, contexts));
    return ToBytes(rq.get());
}

// Parses a request and answers it as the provider does.
Bytes AcceptBytes(const Bytes& request, MCNetAssociationData& data)
{
    MCNetAAssociate parser;
    std::atomic<bool> interrupted{false};
    _A_ASSOCIATE_RQ fixed;
    uint64_t position = 0;
    // The fixed fields and the association data carry all that the separate builder needs for the
    // answer. EXPECT is used because a function that returns a value cannot use ASSERT, so after a
    // failure here the test still goes on to build an answer.
    EXPECT_TRUE(parser.GetAAssociateRQMessage(request.data(), request.size(), interrupted, fixed, data, position));
    MCNetAAssociate builder;
    std::unique_ptr<MCNetData> ac(builder.CreateAAssociateAC(fixed, data));
    return ToBytes(ac.get());
}

TEST(MCNetAAssociate, AETitlesFillTheirFieldsOnlyWhenTheyFit)
{
    struct Case
    {
        const char* title;
        std::string field;
    };
    // The field is 16 bytes wide. The 17-letter title is not cut to 16 but leaves the field blank,
    // the 16-letter one fills it without a terminator, and "ABC" is padded with 13 spaces.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQ", std::string(16, ' ')},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"ABC", "ABC" + std::string(13, ' ')},
        {"", std::string(16, ' ')},
    };
    for (const Case& c : cases)
    {
        const Bytes rq = RequestBytes("ME", c.title, {Context(1, VERIFICATION, {IMPLICIT_LE})});
        // The called title takes bytes 10 to 25, behind the header, the version and two reserved
        // bytes; the calling title follows in bytes 26 to 41 and must not shift with the length of
        // the called one.
        EXPECT_EQ(std::string(rq.begin() + 10, rq.begin() + 26), c.field) << c.title;
        EXPECT_EQ(std::string(rq.begin() + 26, rq.begin() + 42), "ME" + std::string(14, ' '));
    }
}

TEST(MCNetAAssociate, ProviderChoosesOneSyntaxPerContext)
{
    const char* const JPEG_LOSSLESS = "1.2.840.10008.1.2.4.70";
    const char* const DEFLATED = "1.2.840.10008.1.2.1.99";
    struct Case
    {
        bool compressed;
        const char* abstract;
        std::vector<const char*> proposed;
        const char* chosen;
    };
    // The flag says whether compressed syntaxes are preferred, not whether they are allowed: with
    // it off, deflated loses to explicit VR but is still chosen when it is the only proposal. The
    // order of the proposals does not decide either, since the worklist class takes implicit VR
    // from second place. The query class 1.2.840.10008.5.1.4.1.2.2.1 passes over JPEG Lossless for
    // explicit VR even with the flag on.
    const Case cases[] = {
        {true, CT_STORAGE, {EXPLICIT_LE, JPEG_LOSSLESS}, JPEG_LOSSLESS},
        {false, CT_STORAGE, {EXPLICIT_LE, JPEG_LOSSLESS}, EXPLICIT_LE},
        {false, "1.2.840.10008.5.1.4.31", {EXPLICIT_LE, IMPLICIT_LE}, IMPLICIT_LE}, // worklist prefers implicit
        {false, CT_STORAGE, {EXPLICIT_LE, IMPLICIT_LE}, EXPLICIT_LE},
        {true, CT_STORAGE, {"1.2.840.10008.1.2.4.80"}, "1.2.840.10008.1.2.4.80"},
        {true, CT_STORAGE, {"1.2.840.10008.1.2.2", IMPLICIT_LE}, "1.2.840.10008.1.2.2"},
        {true, CT_STORAGE, {}, ""},
        {true, CT_STORAGE, {"9.9.9.9"}, ""},
        {true, CT_STORAGE, {DEFLATED, EXPLICIT_LE}, DEFLATED},
        {false, CT_STORAGE, {DEFLATED, EXPLICIT_LE}, EXPLICIT_LE},
        {false, CT_STORAGE, {DEFLATED}, DEFLATED},
        {true, "1.2.840.10008.5.1.4.1.2.2.1", {DEFLATED}, ""},
        {true, "1.2.840.10008.5.1.4.1.2.2.1", {JPEG_LOSSLESS, EXPLICIT_LE}, EXPLICIT_LE},
    };
    for (const Case& c : cases)
    {
        MCPresentationContext context;
        context.strAbstractSyntax = c.abstract;
        for (const char* syntax : c.proposed)
            context.vTransferSyntaxes.push_back(syntax);
        EXPECT_STREQ(MCNetAAssociate::ChooseTransferSyntax(context, c.compressed), c.chosen);
    }
    // The code does not identify a syntax uniquely: 1.2.840.10008.1.2.4.80 shares code 1 with
    // explicit VR little endian.
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode(""), 0);
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode(IMPLICIT_LE), 0);
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode(EXPLICIT_LE), 1);
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode("1.2.840.10008.1.2.2"), 2);
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode("1.2.840.10008.1.2.4.91"), 6);
    EXPECT_EQ(MCNetAAssociate::GetTransferSyntaxCode("1.2.840.10008.1.2.4.80"), 1);
}

TEST(MCNetAAssociate, RequestAndAcceptRoundTrip)
{
    // Context 5 proposes no transfer syntax, so the provider has nothing to choose from and must
    // refuse it, although context 3 with the same abstract syntax is accepted.
    const std::vector<MCPresentationContext> proposed = {Context(1, VERIFICATION, {IMPLICIT_LE}),
                                                         Context(3, CT_STORAGE, {EXPLICIT_LE, IMPLICIT_LE}),
                                                         Context(5, CT_STORAGE, {})};
    const Bytes rq = RequestBytes("CALLING", "CALLED", proposed);
    EXPECT_EQ(rq[0], 0x01);
    // Bytes 2 to 5 hold the length, high byte first, without the 6-byte header: a PDU of 200 bytes
    // carries 194, or 00 00 00 C2. The top byte is widened before its shift because a value from
    // 80H up would reach the sign bit of an int.
    EXPECT_EQ(rq.size(), 6u + ((uint64_t(rq[2]) << 24) | (rq[3] << 16) | (rq[4] << 8) | rq[5]));
    MCNetAssociationData data;
    const Bytes ac = AcceptBytes(rq, data);
    EXPECT_STREQ(data.m_strCallingAETitle, "CALLING");
    EXPECT_STREQ(data.m_strCalledAETitle, "CALLED");
    EXPECT_STREQ(data.m_strApplicationContext, "1.2.840.10008.3.1.1.1");
    // RequestBytes passes no maximum length, so this is the value the builder announces by itself.
    EXPECT_EQ(data.m_nMaximumLength, 65534u);
    EXPECT_EQ(data.m_nProtocolVersion, 1);
    ASSERT_EQ(data.m_vPresentationContexts.size(), 3u);
    EXPECT_STREQ(data.m_vPresentationContexts[1].strAbstractSyntax, CT_STORAGE);

    // Every proposed context is answered, in order; the one without a syntax is refused.
    int answers = 0;
    // Each item is a type, a reserved byte, a two-byte length and its content, so the step is 4
    // plus the length. The application context name has 21 characters, which puts the second item
    // at 74 + 25 = 99. The bound keeps the four header bytes inside the buffer.
    for (size_t pos = 74; pos + 4 <= ac.size(); pos += 4 + ((ac[pos + 2] << 8) | ac[pos + 3]))
        if (ac[pos] == 0x21)
        {
            // Byte 4 of an answer item is the context ID and byte 6 the result: 0 accepts, 4 says
            // that none of the transfer syntaxes is supported. The counter doubles as the index
            // into the proposals, which is how the order is checked.
            EXPECT_EQ(ac[pos + 4], proposed[static_cast<size_t>(answers)].nID);
            EXPECT_EQ(ac[pos + 6], answers == 2 ? 0x04 : 0x00);
            ++answers;
        }
    EXPECT_EQ(answers, 3);
    // Both titles and the 32 reserved bytes behind them, 16 + 16 + 32 = 64, must come back as they
    // were sent.
    EXPECT_EQ(std::memcmp(ac.data() + 10, rq.data() + 10, 64), 0);

    MCNetAAssociate requester;
    std::atomic<bool> interrupted{false};
    std::vector<MCPresentationContext> accepted;
    ASSERT_TRUE(requester.GetAAssociateACMessage(ac.data(), ac.size(), interrupted, accepted));
    // The requester keeps only accepted contexts, each with the one syntax the provider chose, so
    // the refused context 5 does not appear here.
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].nID, 1);
    EXPECT_EQ(accepted[1].nID, 3);
    ASSERT_EQ(accepted[1].vTransferSyntaxes.size(), 1u);
    EXPECT_STREQ(accepted[1].vTransferSyntaxes[0], EXPLICIT_LE);
    EXPECT_EQ(requester.GetMaximumLength(), 65534u);

    // Every shorter prefix is incomplete, never an error; one more byte is not accepted.
    for (size_t cut = 0; cut < ac.size(); ++cut)
    {
        const Bytes part(ac.begin(), ac.begin() + static_cast<long>(cut));
        EXPECT_FALSE(requester.GetAAssociateACMessage(part.data(), part.size(), interrupted, accepted));
        EXPECT_TRUE(requester.IsPartialData()) << cut;
    }
    // Starts at one byte, unlike the loop above, so an empty request is not covered here. Each cut
    // gets a fresh parser and fresh outputs.
    for (size_t cut = 1; cut < rq.size(); ++cut)
    {
        const Bytes part(rq.begin(), rq.begin() + static_cast<long>(cut));
        MCNetAAssociate parser;
        _A_ASSOCIATE_RQ fixed;
        uint64_t position = 0;
        MCNetAssociationData partial;
        EXPECT_FALSE(parser.GetAAssociateRQMessage(part.data(), part.size(), interrupted, fixed, partial, position));
        EXPECT_TRUE(parser.IsPartialData()) << cut;
    }
    // A surplus byte cannot be cured by reading on, so the parser must refuse the request outright
    // and not report it as partial.
    Bytes longer = rq;
    longer.push_back(0);
    MCNetAAssociate parser;
    _A_ASSOCIATE_RQ fixed;
    uint64_t position = 0;
    EXPECT_FALSE(parser.GetAAssociateRQMessage(longer.data(), longer.size(), interrupted, fixed, data, position));
    EXPECT_FALSE(parser.IsPartialData());

    // 03H is the type of an A-ASSOCIATE-RJ. This one byte is enough to tell a rejection, which
    // must be reported as such and not as a PDU still waiting for its rest.
    const unsigned char reject[1] = {0x03};
    EXPECT_FALSE(requester.GetAAssociateACMessage(reject, 1, interrupted, accepted));
    EXPECT_TRUE(requester.IsRejected());
    EXPECT_FALSE(requester.IsPartialData());
    EXPECT_TRUE(MCNetAAssociate::IsAAssociateRQRejected(reject, 1));
    // Having received nothing yet does not rule out a response, even with a null pointer.
    EXPECT_TRUE(MCNetAAssociate::IsAAssociateRQResponseMessage(nullptr, 0));
}

// An A-ASSOCIATE-AC with the user information item's sub-items in another order: the maximum
// length is found wherever it is.
TEST(MCNetAAssociate, MaximumLengthIsReadWhereverItStands)
{
    MCNetAssociationData data;
    Bytes ac = AcceptBytes(RequestBytes("A", "B", {Context(1, VERIFICATION, {IMPLICIT_LE})}), data);
    // The 50H item is last: move its 51H sub-item behind the 52H one.
    size_t user = 74;
    // Steps from item to item by the length in each header, since the position of the user
    // information item depends on the lengths of the names before it.
    while (ac[user] != 0x50)
        user += 4 + ((ac[user + 2] << 8) | ac[user + 3]);
    // A 51H sub-item of length 4 with the value 00004000H, or 16384. It differs from the 65534 the
    // provider announces by itself, so the check below can only pass if the moved sub-item was
    // read.
    const Bytes maximum = {0x51, 0, 0, 4, 0, 0, 0x40, 0};
    // The content starts 4 bytes into the item and the 51H sub-item takes 8, so the 52H sub-item
    // begins at user + 12 and its length is in the third and fourth byte from there.
    const size_t uidLength = (ac[user + 12 + 2] << 8) | ac[user + 12 + 3];
    // Put together as everything up to the 50H header, then the 52H sub-item, the new 51H one and
    // the rest. The swapped sub-item is 8 bytes long like the old one, so the lengths of the item
    // and the PDU still hold; the size check below guards that.
    Bytes rebuilt(ac.begin(), ac.begin() + static_cast<long>(user + 4));
    rebuilt.insert(rebuilt.end(), ac.begin() + static_cast<long>(user + 12),
                   ac.begin() + static_cast<long>(user + 12 + 4 + uidLength));
    rebuilt.insert(rebuilt.end(), maximum.begin(), maximum.end());
    rebuilt.insert(rebuilt.end(), ac.begin() + static_cast<long>(user + 12 + 4 + uidLength), ac.end());
    ASSERT_EQ(rebuilt.size(), ac.size());
    MCNetAAssociate requester;
    std::atomic<bool> interrupted{false};
    std::vector<MCPresentationContext> accepted;
    ASSERT_TRUE(requester.GetAAssociateACMessage(rebuilt.data(), rebuilt.size(), interrupted, accepted));
    EXPECT_EQ(requester.GetMaximumLength(), 0x4000u);

    // A peer that was told to stop ends the parse.
    interrupted = true;
    // The unchanged answer would parse, so only the flag can cause this refusal.
    EXPECT_FALSE(requester.GetAAssociateACMessage(ac.data(), ac.size(), interrupted, accepted));
}

// PDUs a hostile or broken peer might send: refused without reading past their end.
TEST(MCNetAAssociate, HostilePDUsAreRefused)
{
    MCNetAssociationData data;
    const Bytes rq = RequestBytes("A", "B", {Context(1, VERIFICATION, {IMPLICIT_LE})});
    const Bytes ac = AcceptBytes(rq, data);
    // Takes the bytes by value, so the valid PDUs stay intact for the next case. With at(), a
    // wrong offset throws and does not write outside the buffer.
    auto patched = [](Bytes bytes, size_t at, std::initializer_list<unsigned char> values)
    {
        for (unsigned char v : values)
            bytes.at(at++) = v;
        return bytes;
    };
    struct Case
    {
        const char* name;
        Bytes pdu;
        bool asRequest;
        bool partial; // still waiting for the rest
    };
    // Offset 76 is the length of the first item and 74 + 4 + 21 = 99 the type of the second; 8
    // bytes further, at 107, its first sub-item begins, with its length at 109. A PDU length one
    // too large is still partial, because one more byte could complete it, while 7FFFFFFFH is
    // refused at once and not waited for. The padded zero-length request carries version 1, so
    // that it is not refused for its version.
    const Case cases[] = {
        {"zero-length AC PDU", Bytes{0x02, 0, 0, 0, 0, 0}, false, true},
        {"zero-length AC padded", patched(Bytes(80, 0), 0, {0x02}), false, false},
        {"zero-length RQ PDU", patched(Bytes(80, 0), 0, {0x01, 0, 0, 0, 0, 0, 0, 1}), true, false},
        {"AC length past the end", patched(ac, 2, {0x7F, 0xFF, 0xFF, 0xFF}), false, false},
        {"AC length a little past the end", patched(ac, 5, {static_cast<unsigned char>(ac[5] + 1)}), false, true},
        {"AC item longer than its PDU", patched(ac, 76, {0xFF, 0xFF}), false, false},
        {"AC sub-item longer than its item", patched(ac, 74 + 4 + 21 + 8 + 2, {0x00, 0xFF}), false, false},
        {"AC with an unknown item type", patched(ac, 74 + 4 + 21, {0x33}), false, false},
        {"RQ length past the end", patched(rq, 2, {0xFF, 0xFF, 0xFF, 0xFF}), true, false},
        {"RQ item longer than its PDU", patched(rq, 76, {0xFF, 0xFF}), true, false},
        {"RQ sub-item longer than its item", patched(rq, 74 + 4 + 21 + 8 + 2, {0x7F, 0xFF}), true, false},
        {"RQ protocol version 0", patched(rq, 6, {0, 0}), true, false},
        {"RQ without application context", patched(rq, 74, {0x20}), true, false},
        {"P-DATA instead of an AC", patched(ac, 0, {0x04}), false, false},
    };
    std::atomic<bool> interrupted{false};
    for (const Case& c : cases)
    {
        // Exactly sized copies, so that the sanitizer sees any read beyond them.
        for (size_t cut = c.pdu.size(); cut > 0; --cut)
        {
            const Bytes part(c.pdu.begin(), c.pdu.begin() + static_cast<long>(cut));
            // A new parser for each cut, so no state from a longer prefix can decide the result.
            MCNetAAssociate parser;
            std::vector<MCPresentationContext> contexts;
            _A_ASSOCIATE_RQ fixed;
            MCNetAssociationData received;
            uint64_t position = 0;
            const bool accepted =
                c.asRequest
                    ? parser.GetAAssociateRQMessage(part.data(), part.size(), interrupted, fixed, received, position)
                    : parser.GetAAssociateACMessage(part.data(), part.size(), interrupted, contexts);
            EXPECT_FALSE(accepted) << c.name << " cut " << cut;
            if (cut == c.pdu.size())
            {
                EXPECT_EQ(parser.IsPartialData(), c.partial) << c.name;
            }
        }
    }
}

// Our A-ASSOCIATE-RQ to DCMTK's storescp: the contexts it accepts are read from its
// A-ASSOCIATE-AC, the one it refuses is left out, and the release completes.
TEST(MCNetAAssociate, StorescpAcceptsOurRequestAndReleases)
{
    testsupport::TempFolder folder;
    const unsigned short port = nettest::FreePort();
    // The PDU size given here is what storescp announces in its answer, and the test expects to
    // read 32768 back at the end of the negotiation.
    nettest::BackgroundTool storescp(
        {LUMORA_TOOL_STORESCP, "-aet", "PEERSCP", "-pdu", "32768", "-od", folder.Path(), std::to_string(port)},
        folder.File("storescp.log"));
    ASSERT_TRUE(storescp.Started());
    const int s = nettest::ConnectLoopback(port);
    ASSERT_GE(s, 0);
    DNL_SetAETitle("NETMSGTEST");
    MCService association("PEERSCP");
    association.m_nSocket = s;

    MCNetAAssociate associate;
    // Context 5 names an abstract syntax that storescp does not know, which makes it the refused
    // one; the two accepted contexts must keep their own IDs 1 and 3.
    std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ(DNL_GetAETitle(), "PEERSCP",
                                                               {Context(1, VERIFICATION, {IMPLICIT_LE}),
                                                                Context(3, CT_STORAGE, {EXPLICIT_LE, IMPLICIT_LE}),
                                                                Context(5, "1.2.3.4.5.6.7", {IMPLICIT_LE})}));
    ASSERT_EQ(association.Send(rq->GetData(), static_cast<long>(rq->GetDataSize()), 0),
              static_cast<long>(rq->GetDataSize()));

    Bytes received;
    std::vector<MCPresentationContext> accepted;
    // The object that built the request also parses the answer, so GetMaximumLength afterwards
    // gives the peer's limit. The association's own interrupt flag is passed, so stopping the
    // association also ends the parse.
    const bool done = nettest::ReceiveAssociateMessage(
        association, received, 100, associate,
        [&](const Bytes& bytes)
        { return associate.GetAAssociateACMessage(bytes.data(), bytes.size(), association.m_bInterrupted, accepted); });
    ASSERT_TRUE(done) << testsupport::ReadText(folder.File("storescp.log"));
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].nID, 1);
    EXPECT_STREQ(accepted[0].vTransferSyntaxes.at(0), IMPLICIT_LE);
    EXPECT_EQ(accepted[1].nID, 3);
    EXPECT_STREQ(accepted[1].vTransferSyntaxes.at(0), EXPLICIT_LE);
    EXPECT_EQ(associate.GetMaximumLength(), 32768u);

    unsigned char release[10];
    // 05H is an A-RELEASE-RQ: a 6-byte header and 4 reserved bytes, 10 in all.
    CreateAReleasePDU(0x05, release);
    ASSERT_EQ(association.Send(release, sizeof release, 0), 10);
    unsigned char answer[10] = {};
    long got = 0;
    // TCP may deliver the 10 bytes in pieces, so reading goes on behind what has arrived. Ten
    // reads are enough even at one byte each, and a result of 0 or less ends the loop, which the
    // size check then reports.
    for (int reads = 0; reads < 10 && got < 10; ++reads)
    {
        const long n = association.Receive(answer + got, 10 - got, 0);
        if (n <= 0)
            break;
        got += n;
    }
    ASSERT_EQ(got, 10);
    // 06H is an A-RELEASE-RP, and its length field counts the 4 reserved bytes.
    EXPECT_EQ(answer[0], 0x06);
    EXPECT_EQ(answer[5], 4);
    EXPECT_GT(association.GetDataSent(), 0u);
    // The counter must equal the association answer plus the 10 release bytes, so each received
    // byte is counted once and nothing else was read.
    EXPECT_EQ(association.GetDataReceived(), received.size() + 10);
}
} // namespace
