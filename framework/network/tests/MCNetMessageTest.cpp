/*
 * Checks the C-ECHO, C-FIND, C-GET and C-MOVE builders and parsers, and the fragmenting and
 * joining of P-DATA that they rest on. The first tests work in memory: built bytes are split into
 * PDVs and decoded, or handed to the parser of the opposite role. The last three run over loopback
 * against DCMTK tools, with ServeOneAssociation playing the provider for two of them and the test
 * itself the requestor in the third. Throughout, a parser that returns false says through
 * IsPartialData whether more bytes may still complete the message or whether it has failed.
 */
#include "network/MCNetAAssociate.h"
#include "network/MCNetCEchoSCP.h"
#include "network/MCNetCEchoSCU.h"
#include "network/MCNetCFindSCP.h"
#include "network/MCNetCGetSCU.h"
#include "network/MCNetCMoveSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCService.h"
#include "network/NetGlobals.h"

#include "core/tests/TestSupport.h"
#include "network/tests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

using nettest::Get32;
using nettest::PDV;
using nettest::SplitPDUs;
using nettest::ToBytes;

// Syntax 0 is used for command sets, which are implicit little endian whatever was negotiated, and
// the syntax given to the builder for data sets. A failed decode is recorded but does not stop the
// test, so the caller still gets the list.
MCNetFieldArray Decode(const Bytes& value, unsigned char syntax)
{
    MCNetFieldArray list;
    EXPECT_TRUE(list.FillFromBuffer(syntax, value.data(), static_cast<unsigned long>(value.size())));
    return list;
}

// The length comes from strlen, so odd values are padded with a space on the way in: "DOE^J" is
// stored as 6 bytes. Expectations further down therefore contain texts such as "STUDY " with a
// trailing blank.
MCNetField Text(unsigned short group, unsigned short element, const char* value)
{
    MCNetField field;
    field.AddField(group, element, static_cast<unsigned int>(std::strlen(value)),
                   reinterpret_cast<const unsigned char*>(value), ' ');
    return field;
}

// Encodes a reply without a data set (0x0101) to a request with message ID 3, on context 1. The
// default command field 0x8030 is the C-ECHO response; other tests pass 0x8021 to get a C-MOVE
// response with the same layout.
Bytes Response(unsigned short status, unsigned short commandField = 0x8030)
{
    MCNetFieldArray request;
    MCNetCEchoSCU echo(0);
    // Only the filled command list is needed here. The encoded bytes come back as a heap object
    // that the caller has to delete.
    delete echo.CreateCEchoRQCommand(3, request);
    MCNetFieldArray response = netmessage::ResponseCommand(request, commandField, 0x0101, status);
    Bytes out;
    netmessage::AppendMessage(out, response, 0, 1, netmessage::CONTROL_COMMAND, 0);
    return out;
}

TEST(MCNetMessage, EchoRequestAndResponse)
{
    MCNetCEchoSCU echo(65534);
    MCNetFieldArray command;
    const Bytes rq = ToBytes(echo.CreateCEchoRQ(7, command));
    // The 80 bytes are a 6-byte PDU header, a 4-byte PDV length, context ID, control byte and 68
    // bytes of command. The PDU length leaves out its own header (74), and the PDV length leaves
    // out its own 4 bytes as well (70).
    ASSERT_EQ(rq.size(), 80u);
    EXPECT_EQ(Get32(rq, 2), 74u);
    EXPECT_EQ(Get32(rq, 6), 70u);
    EXPECT_EQ(rq[10], 1);
    EXPECT_EQ(rq[11], 0x03);
    // Twelve bytes of PDU and PDV header come before the command. Of its 68 bytes the group length
    // element takes 12, so the value it holds is 56.
    const MCNetFieldArray sent = Decode(Bytes(rq.begin() + 12, rq.end()), 0);
    EXPECT_EQ(netmessage::CommandValue(sent, 0x0110), 7);
    EXPECT_EQ(sent.GetField(0x0000, 0x0000)->ToULong(), 56u);

    MCNetCEchoSCP provider(65534);
    MCNetFieldArray request;
    unsigned char contextID = 0;
    ASSERT_TRUE(provider.GetCEchoRQ(rq.data(), static_cast<unsigned int>(rq.size()), request, contextID));
    EXPECT_EQ(contextID, 1);
    MCNetFieldArray response;
    const Bytes rsp = ToBytes(provider.CreateCEchoRSP(request, 1, response));
    // The request's message ID moves to (0000,0120) in the answer, and (0000,0110) must not be
    // carried over.
    EXPECT_EQ(netmessage::CommandValue(response, 0x0120), 7);
    EXPECT_EQ(response.GetField(0x0000, 0x0110), nullptr);
    EXPECT_EQ(netmessage::CommandValue(response, 0x0100), 0x8030);

    std::atomic<bool> stop{false};
    MCNetFieldArray answer;
    // Half a response returns false with the partial flag set, which tells the caller to read on.
    // The next call gets the whole message from its first byte, not just the missing half, so
    // callers have to collect the bytes themselves.
    const Bytes half(rsp.begin(), rsp.begin() + static_cast<long>(rsp.size() / 2));
    EXPECT_FALSE(echo.GetCEchoRQResponse(half.data(), half.size(), stop, answer));
    EXPECT_TRUE(echo.IsPartialData());
    EXPECT_TRUE(echo.GetCEchoRQResponse(rsp.data(), rsp.size(), stop, answer));
    EXPECT_FALSE(echo.IsPartialData());
    EXPECT_EQ(netmessage::CommandValue(answer, 0x0900), 0);

    // A complete answer with a status other than success also returns false, but without the
    // partial flag, so the caller does not wait for bytes that will not come.
    const Bytes failed = Response(0x0110);
    EXPECT_FALSE(echo.GetCEchoRQResponse(failed.data(), failed.size(), stop, answer));
    EXPECT_FALSE(echo.IsPartialData());
    // An A-ABORT PDU (type 7) in place of P-DATA is a final failure for both roles, not an
    // incomplete message.
    const unsigned char abort[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    EXPECT_FALSE(echo.GetCEchoRQResponse(abort, sizeof abort, stop, answer));
    EXPECT_FALSE(echo.IsPartialData());
    EXPECT_FALSE(provider.GetCEchoRQ(abort, sizeof abort, request, contextID));
    EXPECT_FALSE(provider.IsPartialData());
}

TEST(MCNetMessage, RetrieveRequestsSendOnlyTheirKeys)
{
    MCNetFieldArray identifier;
    MCNetField keys[] = {Text(0x0008, 0x0020, "20240101"), Text(0x0010, 0x0010, "DOE^J"), Text(0x0020, 0x000D, "1.2.3"),
                         Text(0x0020, 0x000E, "4.5.6")};
    for (MCNetField& key : keys)
        identifier.Add(key);
    MCNetFieldArray command;
    MCNetCMoveSCU move(65534);
    // The identifier holds a date, a name, a study UID and a series UID, but the request may only
    // carry the level and the two UIDs: three fields in all. The level is derived from the series
    // UID being filled.
    std::vector<PDV> pdvs = SplitPDUs(ToBytes(move.CreateCMoveRQ(1, "ME", identifier, 9, command)));
    ASSERT_EQ(pdvs.size(), 2u);
    // In the control byte, bit 0 marks a command and bit 1 the last fragment. So 0x03 is a whole
    // command and 0x02 a whole data set.
    EXPECT_EQ(pdvs[0].control, 0x03);
    EXPECT_EQ(pdvs[1].control, 0x02);
    MCNetFieldArray sent = Decode(pdvs[1].value, 1);
    ASSERT_EQ(sent.GetFieldCount(), 3u);
    EXPECT_STREQ(sent.GetField(0x0008, 0x0052)->ToString(), "SERIES");
    EXPECT_STREQ(sent.GetField(0x0020, 0x000E)->ToString(), "4.5.6");
    EXPECT_EQ(sent.GetField(0x0010, 0x0010), nullptr);
    const MCNetFieldArray moveCommand = Decode(pdvs[0].value, 0);
    EXPECT_STREQ(moveCommand.GetField(0x0000, 0x0600)->ToString(), "ME");
    EXPECT_EQ(netmessage::CommandValue(moveCommand, 0x0700), 2);
    EXPECT_EQ(netmessage::CommandValue(moveCommand, 0x0100), 0x0021);

    // Without a series value the retrieve asks for the study.
    MCNetField emptySeries = Text(0x0020, 0x000E, "");
    // AddReplace swaps the existing series UID for the empty one instead of adding a second
    // element with the same tag.
    identifier.AddReplace(emptySeries);
    MCNetCGetSCU get(65534);
    pdvs = SplitPDUs(ToBytes(get.CreateCGetRQ(0, "", identifier, 10, command)));
    ASSERT_EQ(pdvs.size(), 2u);
    sent = Decode(pdvs[1].value, 0);
    // "STUDY" has 5 characters and is padded to 6, and ToString keeps the blank. "SERIES" above is
    // already even, so it reads back without one.
    EXPECT_EQ(sent.GetField(0x0008, 0x0052)->GetDataSize(), 6u);
    EXPECT_STREQ(sent.GetField(0x0008, 0x0052)->ToString(), "STUDY ");
    // Only the level and the study UID are left, because the empty series key is not sent.
    EXPECT_EQ(sent.GetFieldCount(), 2u);
    EXPECT_EQ(netmessage::CommandValue(command, 0x0700), 0);

    // During a C-GET the peer sends C-STORE requests on the same association. This list stands for
    // one of them, with message ID 41 and arriving on context 5, and the reply has to go back on
    // that same context.
    MCNetFieldArray store;
    MCNetField storeFields[] = {Text(0x0000, 0x1000, "7.7.7")};
    netmessage::SetUS(store, 0x0110, 41);
    netmessage::SetUS(store, 0x0700, 0);
    store.Add(storeFields[0]);
    MCNetFieldArray storeResponse;
    pdvs = SplitPDUs(ToBytes(get.CreateCGetRSPCStoreLike(store, 5, storeResponse)));
    ASSERT_EQ(pdvs.size(), 1u);
    EXPECT_EQ(pdvs[0].contextID, 5);
    EXPECT_EQ(netmessage::CommandValue(storeResponse, 0x0100), 0x8001);
    EXPECT_EQ(netmessage::CommandValue(storeResponse, 0x0120), 41);
    // The priority belongs to the request only and must not be echoed, unlike the SOP instance UID
    // checked next.
    EXPECT_EQ(storeResponse.GetField(0x0000, 0x0700), nullptr);
    EXPECT_STREQ(storeResponse.GetField(0x0000, 0x1000)->ToString(), "7.7.7");
    MCNetFieldArray next;
    // The next request takes its ID from the message ID the store response answered: 41 becomes
    // 42. The returned bytes are not needed, so they are deleted at once.
    delete get.CreateNextCGetRequest(storeResponse, 1, next, 0);
    EXPECT_EQ(netmessage::CommandValue(next, 0x0110), 42);
    EXPECT_EQ(netmessage::CommandValue(next, 0x0100), 0x0010);
}

TEST(MCNetMessage, FindResponsesAndMoveResponses)
{
    MCNetFieldArray request;
    netmessage::SetText(request, 0x0000, 0x0002, "1.2.840.10008.5.1.4.1.2.2.1");
    netmessage::SetUS(request, 0x0100, 0x0020);
    netmessage::SetUS(request, 0x0110, 12);
    netmessage::SetUS(request, 0x0700, 0);
    netmessage::SetUS(request, 0x0800, 0x0102);
    // Set last, after the elements whose encoded bytes it has to count.
    netmessage::SetGroupLength(request);
    std::vector<MCNetFieldArray> matches(3);
    for (size_t i = 0; i < matches.size(); ++i)
    {
        MCNetField name = Text(0x0010, 0x0010, ("PATIENT^" + std::to_string(i)).c_str());
        matches[i].Add(name);
    }
    MCNetCFindSCP find(65534);
    MCNetFieldArray final;
    std::vector<MCNetFieldArray> pending;
    // Each match gives a pending command followed by its data set, and one final command closes
    // the list: 3 * 2 + 1 = 7 PDVs. Match i is therefore found at 2i and 2i + 1, and the final
    // status at 6.
    const std::vector<PDV> pdvs = SplitPDUs(ToBytes(find.CreateCFindRSP(1, request, matches, 3, final, pending)));
    ASSERT_EQ(pdvs.size(), 7u);
    ASSERT_EQ(pending.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pdvs[2 * i].control, 0x03);
        EXPECT_EQ(pdvs[2 * i + 1].control, 0x02);
        EXPECT_EQ(netmessage::CommandValue(pending[i], 0x0900), 0xFF00);
        EXPECT_EQ(netmessage::CommandValue(pending[i], 0x0120), 12);
        // "PATIENT^0" has 9 characters, so the decoded name ends in a padding blank.
        EXPECT_STREQ(Decode(pdvs[2 * i + 1].value, 1).GetField(0ul)->ToString(),
                     ("PATIENT^" + std::to_string(i) + " ").c_str());
    }
    EXPECT_EQ(netmessage::CommandValue(Decode(pdvs[6].value, 0), 0x0900), 0);
    // Without matches only the final response is left, and no data set is sent.
    EXPECT_EQ(SplitPDUs(ToBytes(find.CreateCFindRSP(1, request, {}, 3, final, pending))).size(), 1u);

    // Two C-MOVE responses in one buffer: pending, then success.
    Bytes both = Response(0xFF00, 0x8021);
    const Bytes success = Response(0x0000, 0x8021);
    both.insert(both.end(), success.begin(), success.end());
    MCNetCMoveSCU move(65534);
    std::atomic<bool> stop{false};
    std::vector<MCNetFieldArray> responses;
    // Cuts the buffer exactly after the pending response, so the message in it is complete and
    // only the final one is missing.
    const Bytes first(both.begin(), both.begin() + static_cast<long>(both.size() - success.size()));
    EXPECT_FALSE(move.GetCMoveRQResponse(first.data(), first.size(), stop, responses));
    EXPECT_TRUE(move.IsPartialData()); // a pending response: more follow
    // The second call reads the pending response again from the start of the buffer. Two entries,
    // not three, show that it is not counted twice.
    EXPECT_TRUE(move.GetCMoveRQResponse(both.data(), both.size(), stop, responses));
    EXPECT_EQ(responses.size(), 2u);
}

// A message longer than the peer's maximum PDU length goes in fragments that join again.
TEST(MCNetMessage, LargeMessagesAreFragmentedToThePeersMaximum)
{
    // A maximum of 0 means that the peer set no limit. The PDUs are then still expected to stay
    // within 65536 bytes.
    for (unsigned int maximum : {0u, 256u, 4096u})
    {
        MCNetFieldArray match;
        MCNetField text = Text(0x0008, 0x1030, std::string(3000, 'x').c_str());
        // The temporary string lives until the end of this statement, so the pointer into it is
        // valid for the whole AddField call but not after it.
        text.AddField(0x0010, 0x4000, 9000, reinterpret_cast<const unsigned char*>(std::string(9000, 'y').c_str()),
                      ' ');
        match.Add(text);
        Bytes out;
        netmessage::AppendMessage(out, match, 1, 7, netmessage::CONTROL_DATA_SET, maximum);
        // Steps from PDU to PDU by the big-endian length at offset 2 plus the 6 header bytes,
        // which the length and the peer's maximum both leave out.
        for (size_t pos = 0; pos < out.size(); pos += 6 + Get32(out, pos + 2))
            EXPECT_LE(Get32(out, pos + 2), maximum == 0 ? 65536u : maximum);
        int messages = 0;
        // The callback gets joined messages, not fragments, so it must run exactly once. At a
        // maximum of 256 a PDV holds at most 250 value bytes, since 4 go to its length and 2 to
        // context and control. The 9000-byte text and its header then need at least 37 fragments.
        const auto result =
            netmessage::ReadMessages(out.data(), out.size(), nullptr,
                                     [&](unsigned char id, bool command, const Bytes& value)
                                     {
                                         ++messages;
                                         EXPECT_EQ(id, 7);
                                         EXPECT_FALSE(command);
                                         EXPECT_EQ(Decode(value, 1).GetField(0x0010, 0x4000)->GetDataSize(), 9000u);
                                         return true;
                                     });
        EXPECT_EQ(result, netmessage::ReadResult::Complete) << maximum;
        EXPECT_EQ(messages, 1);
    }
}

// P-DATA-TF streams a hostile peer might send: refused, never read past their end.
TEST(MCNetMessage, HostilePDataIsRefused)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        netmessage::ReadResult expected;
    };
    // Failed means that more bytes could not help, Partial that they could. A PDV length of 9
    // inside a 6-byte PDU, or of 1 where context ID and control already take 2, is final. A PDU
    // that declares 20 bytes and has brought 6 is only unfinished, and so is a whole PDU whose
    // control byte 1 lacks the last-fragment bit.
    const Case cases[] = {
        {"zero-length PDU", {0x04, 0, 0, 0, 0, 0}, netmessage::ReadResult::Failed},
        {"PDV longer than its PDU", {0x04, 0, 0, 0, 0, 6, 0, 0, 0, 9, 1, 3}, netmessage::ReadResult::Failed},
        {"PDV length below 2", {0x04, 0, 0, 0, 0, 6, 0, 0, 0, 1, 1, 3}, netmessage::ReadResult::Failed},
        {"PDV header cut", {0x04, 0, 0, 0, 0, 3, 0, 0, 0}, netmessage::ReadResult::Failed},
        {"huge PDU length", {0x04, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, netmessage::ReadResult::Failed},
        {"PDU still arriving", {0x04, 0, 0, 0, 0, 20, 0, 0, 0, 18, 1, 3}, netmessage::ReadResult::Partial},
        {"last fragment missing", {0x04, 0, 0, 0, 0, 6, 0, 0, 0, 2, 1, 1}, netmessage::ReadResult::Partial},
        {"release in the stream", {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0}, netmessage::ReadResult::Failed},
    };
    for (const Case& c : cases)
    {
        // The copy holds exactly the bytes of the case, so a read past the end would leave the
        // allocation, where a memory checker can see it.
        const Bytes exact(c.bytes);
        EXPECT_EQ(netmessage::ReadMessages(exact.data(), exact.size(), nullptr,
                                           [](unsigned char, bool, const Bytes&) { return true; }),
                  c.expected)
            << c.name;
        MCNetCEchoSCU echo(0);
        std::atomic<bool> stop{false};
        MCNetFieldArray command;
        EXPECT_FALSE(echo.GetCEchoRQResponse(exact.data(), exact.size(), stop, command)) << c.name;
    }
    // A whole command that does not decode.
    const Bytes garbage = {0x04, 0, 0, 0, 0, 9, 0, 0, 0, 5, 1, 3, 0x00, 0x00, 0x09};
    // The framing of these bytes is valid: 9 is the 4-byte PDV length plus 5, and 5 is context,
    // control and three value bytes. Three bytes cannot hold an 8-byte element header, so decoding
    // fails, and as the last fragment is already there the failure is final.
    MCNetCEchoSCP provider(0);
    MCNetFieldArray command;
    unsigned char id = 0;
    EXPECT_FALSE(provider.GetCEchoRQ(garbage.data(), static_cast<unsigned int>(garbage.size()), command, id));
    EXPECT_FALSE(provider.IsPartialData());
}

// A small provider in the test: accepts one association, answers C-ECHO and C-FIND
// requests with the builders, and the release.
void ServeOneAssociation(int s, MCNetAssociationData& data, const std::vector<MCNetFieldArray>& matches,
                         MCNetFieldArray& identifier)
{
    MCService association("");
    association.m_nSocket = s;
    Bytes received;
    MCNetAAssociate associate;
    _A_ASSOCIATE_RQ fixed;
    // Declared outside the lambda and captured by reference, so its value is kept from one parse
    // attempt to the next.
    uint64_t position = 0;
    const bool associated = nettest::ReceiveAssociateMessage(association, received, 50, associate,
                                                             [&](const Bytes& bytes)
                                                             {
                                                                 return associate.GetAAssociateRQMessage(
                                                                     bytes.data(), bytes.size(),
                                                                     association.m_bInterrupted, fixed, data, position);
                                                             });
    if (!associated)
        return;
    // Has to be known before the loop, since the providers there take it in their constructors to
    // limit the PDUs they build.
    association.m_nMaximumLength = data.m_nMaximumLength;
    std::unique_ptr<MCNetData> ac(MCNetAAssociate().CreateAAssociateAC(fixed, data));
    association.Send(ac->GetData(), static_cast<long>(ac->GetDataSize()), 0);
    received.clear();
    // The limit ends the loop even if the peer keeps sending and never asks for a release.
    for (int pdus = 0; pdus < 50; ++pdus)
    {
        const Bytes pdu = nettest::ReadPDU(s);
        if (pdu.empty())
            return;
        // A release request (type 5) is answered with type 6 and ends the association. It is
        // looked for before the bytes are appended, because the message parsers refuse anything
        // but P-DATA in their buffer.
        if (pdu[0] == 0x05)
        {
            unsigned char rp[10];
            CreateAReleasePDU(0x06, rp);
            association.Send(rp, sizeof rp, 0);
            return;
        }
        // A C-FIND request consists of a command and an identifier, which may come in separate
        // PDUs. The bytes pile up here until one of the parsers accepts the whole request.
        received.insert(received.end(), pdu.begin(), pdu.end());
        MCNetCEchoSCP echo(association.m_nMaximumLength);
        MCNetCFindSCP find(association.m_nMaximumLength);
        MCNetFieldArray command;
        unsigned char contextID = 0;
        std::unique_ptr<MCNetData> answer;
        MCNetFieldArray response;
        // Both parsers read the same buffer from its start, and C-FIND is tried only when the
        // bytes are not a complete C-ECHO request. The identifier is decoded with the first
        // transfer syntax of the first presentation context.
        if (echo.GetCEchoRQ(received.data(), static_cast<unsigned int>(received.size()), command, contextID))
            answer.reset(echo.CreateCEchoRSP(command, contextID, response));
        else if (find.GetCFindRQ(
                     received.data(), static_cast<unsigned int>(received.size()), command, contextID,
                     MCNetAAssociate::GetTransferSyntaxCode(data.m_vPresentationContexts.at(0).vTransferSyntaxes.at(0)),
                     identifier))
        {
            std::vector<MCNetFieldArray> pending;
            answer.reset(find.CreateCFindRSP(1, command, matches, contextID, response, pending));
        }
        if (answer)
        {
            association.Send(answer->GetData(), static_cast<long>(answer->GetDataSize()), 0);
            // Cleared only once an answer has been sent. Doing it earlier would lose the first
            // part of a request that is still arriving, and not doing it would have the old
            // request answered again.
            received.clear();
        }
    }
}

TEST(MCNetMessage, EchoscuSucceedsAgainstOurProvider)
{
    testsupport::TempFolder folder;
    // The listener is opened before the tool starts, because its port number goes on the tool's
    // command line.
    nettest::Listener listener;
    ASSERT_NE(listener.Port(), 0);
    nettest::BackgroundTool echoscu({LUMORA_TOOL_ECHOSCU, "-v", "-aet", "ECHOCALLER", "-aec", "OURNODE", "-pdu", "8192",
                                     "127.0.0.1", std::to_string(listener.Port())},
                                    folder.File("echoscu.log"));
    ASSERT_TRUE(echoscu.Started());
    const int s = listener.Accept();
    ASSERT_GE(s, 0);
    MCNetAssociationData data;
    MCNetFieldArray unused;
    // Serves in this thread until the peer releases, so the exit code is asked for only
    // afterwards. An echo has neither matches nor an identifier, hence the empty list and the
    // unused one.
    ServeOneAssociation(s, data, {}, unused);
    EXPECT_EQ(echoscu.Wait(), 0) << testsupport::ReadText(folder.File("echoscu.log"));
    EXPECT_STREQ(data.m_strCallingAETitle, "ECHOCALLER");
    EXPECT_STREQ(data.m_strCalledAETitle, "OURNODE");
    // This is the value of the -pdu option above, as read from the association request.
    EXPECT_EQ(data.m_nMaximumLength, 8192u);
    ASSERT_FALSE(data.m_vPresentationContexts.empty());
    EXPECT_STREQ(data.m_vPresentationContexts[0].strAbstractSyntax, "1.2.840.10008.1.1");
    EXPECT_EQ(data.m_vPresentationContexts[0].vTransferSyntaxes.size(), 1u); // the accepted one
}

TEST(MCNetMessage, FindscuReadsOurMatches)
{
    testsupport::TempFolder folder;
    nettest::Listener listener;
    ASSERT_NE(listener.Port(), 0);
    nettest::BackgroundTool findscu({LUMORA_TOOL_FINDSCU, "-S", "-aet", "FINDER", "-aec", "OURNODE", "-k",
                                     "QueryRetrieveLevel=STUDY", "-k", "PatientName=DOE*", "-k", "StudyInstanceUID",
                                     "127.0.0.1", std::to_string(listener.Port())},
                                    folder.File("findscu.log"));
    ASSERT_TRUE(findscu.Started());
    const int s = listener.Accept();
    ASSERT_GE(s, 0);
    std::vector<MCNetFieldArray> matches(2);
    const char* names[] = {"DOE^JANE", "DOE^JOHN"};
    for (size_t i = 0; i < matches.size(); ++i)
    {
        MCNetField fields[] = {Text(0x0008, 0x0052, "STUDY"), Text(0x0010, 0x0010, names[i]),
                               Text(0x0020, 0x000D, ("1.2.3." + std::to_string(10 * (i + 1))).c_str())};
        for (MCNetField& field : fields)
            matches[i].Add(field);
    }
    MCNetAssociationData data;
    MCNetFieldArray identifier;
    ServeOneAssociation(s, data, matches, identifier);
    EXPECT_EQ(findscu.Wait(), 0);
    const std::string log = testsupport::ReadText(folder.File("findscu.log"));
    EXPECT_NE(log.find("[DOE^JANE]"), std::string::npos) << log;
    EXPECT_NE(log.find("[DOE^JOHN]"), std::string::npos) << log;
    EXPECT_NE(log.find("[1.2.3.20]"), std::string::npos) << log;
    // Checks the other direction: the keys findscu sent, as the provider decoded them. "DOE*" is
    // even and stays as it is, while "STUDY" arrives padded.
    ASSERT_NE(identifier.GetField(0x0010, 0x0010), nullptr);
    EXPECT_STREQ(identifier.GetField(0x0010, 0x0010)->ToString(), "DOE*");
    EXPECT_STREQ(identifier.GetField(0x0008, 0x0052)->ToString(), "STUDY ");
}

// Our C-ECHO over our association to DCMTK's storescp, and the release.
TEST(MCNetMessage, OurEchoSucceedsAgainstStorescp)
{
    testsupport::TempFolder folder;
    // The port goes on storescp's command line, so it has to be chosen before the tool is started.
    const unsigned short port = nettest::FreePort();
    nettest::BackgroundTool storescp(
        {LUMORA_TOOL_STORESCP, "-aet", "PEERSCP", "-od", folder.Path(), std::to_string(port)},
        folder.File("storescp.log"));
    const int s = nettest::ConnectLoopback(port);
    ASSERT_GE(s, 0);
    // Sets the title that DNL_GetAETitle returns below when the association request is built.
    DNL_SetAETitle("NETMSGTEST");
    MCService association("PEERSCP");
    association.m_nSocket = s;
    MCNetAAssociate associate;
    MCPresentationContext verification;
    // The echo request goes out on presentation context 1, so verification has to be proposed
    // under that ID.
    verification.nID = 1;
    verification.strAbstractSyntax = "1.2.840.10008.1.1";
    verification.vTransferSyntaxes.push_back("1.2.840.10008.1.2");
    std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ(DNL_GetAETitle(), "PEERSCP", {verification}));
    association.Send(rq->GetData(), static_cast<long>(rq->GetDataSize()), 0);
    const Bytes ac = nettest::ReadPDU(s);
    ASSERT_TRUE(associate.GetAAssociateACMessage(ac.data(), ac.size(), association.m_bInterrupted,
                                                 association.m_vPresentationContexts));
    // Learned from the accept message, and needed before the next line because the echo object
    // takes the limit in its constructor.
    association.m_nMaximumLength = associate.GetMaximumLength();

    MCNetCEchoSCU echo(association.m_nMaximumLength);
    MCNetFieldArray command;
    std::unique_ptr<MCNetData> request(echo.CreateCEchoRQ(association.GetMessageID(), command));
    association.Send(request->GetData(), static_cast<long>(request->GetDataSize()), 0);
    const Bytes rsp = nettest::ReadPDU(s);
    MCNetFieldArray response;
    EXPECT_TRUE(echo.GetCEchoRQResponse(rsp.data(), rsp.size(), association.m_bInterrupted, response));
    // GetMessageID is asked once for the request and again here. The comparison relies on nothing
    // having advanced the ID in between.
    EXPECT_EQ(netmessage::CommandValue(response, 0x0120), association.GetMessageID());

    unsigned char release[10];
    CreateAReleasePDU(0x05, release);
    association.Send(release, sizeof release, 0);
    const Bytes rp = nettest::ReadPDU(s);
    // A release reply has a fixed size: 6 header bytes and 4 reserved ones, with type 6 in the
    // first byte.
    ASSERT_EQ(rp.size(), 10u);
    EXPECT_EQ(rp[0], 0x06);
}
} // namespace
