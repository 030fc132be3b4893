/*
 * Plays a print client against an in-process provider over a raw socket and checks each reply
 * field by field. Requests are built as bytes by one helper, sent one at a time, and each answer
 * is read before the next goes out. The print switch is global, so it is set before the provider
 * starts and cleared after it has finished.
 */
#include "network/MCServiceCP.h"
#include "network/NetGlobals.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

using namespace provtest;

namespace
{
constexpr const char* PRINTER = "1.2.840.10008.5.1.1.16";
constexpr const char* PRINTER_INSTANCE = "1.2.840.10008.5.1.1.17";
constexpr const char* FILM_SESSION = "1.2.840.10008.5.1.1.1";

std::vector<unsigned char> NMessage(const char* classUID, unsigned short field, unsigned short id,
                                    const char* instanceUID, const MCNetFieldArray* data = nullptr)
{
    // The data set type follows the pointer: 0x0102 announces a data set behind the command,
    // 0x0101 says that none comes.
    MCNetFieldArray command =
        netmessage::NRequestCommand(classUID, field, id, data ? 0x0102 : 0x0101, instanceUID ? instanceUID : "");
    // Without an instance UID the element is left out altogether, not sent empty, so an N-CREATE
    // leaves the naming to the provider.
    if (!instanceUID)
        command.Remove(0x0000, 0x1001);
    std::vector<unsigned char> out;
    netmessage::AppendMessage(out, command, 0, 1, netmessage::CONTROL_COMMAND, 0);
    if (data)
    {
        MCNetFieldArray copy(*data);
        netmessage::AppendMessage(out, copy, 1, 1, netmessage::CONTROL_DATA_SET, 0);
    }
    return out;
}

// With the print provider on, a print requester's session is answered step by step: nothing
// is printed, the printer reports itself ready.
TEST(MCServiceCPPrint, AnswersTheNServicesWhenSwitchedOn)
{
    Storage storage;
    DNL_SetEnablePrintSCP(true);
    Provider provider;
    RawPeer peer(provider.PortNumber());
    // One print management meta class context carries both the film session and the printer
    // requests, though neither class is proposed itself.
    ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.1.9", {EXPLICIT_LE}}}));

    MCNetFieldArray session;
    netmessage::SetText(session, 0x2000, 0x0010, "1");
    ASSERT_TRUE(peer.Send(NMessage(FILM_SESSION, 0x0140, 11, nullptr, &session)));
    const MCNetFieldArray created = ReadCommand(peer.Read());
    // A response's command field is the request's with the top bit set: 0x0140 becomes 0x8140.
    EXPECT_EQ(Value(created, 0x0100), 0x8140);
    EXPECT_EQ(Value(created, 0x0120), 11);
    const MCNetField* uid = created.GetField(0x0000, 0x1000);
    ASSERT_NE(uid, nullptr);
    EXPECT_FALSE(uid->ToString().IsEmpty());

    ASSERT_TRUE(peer.Send(NMessage(PRINTER, 0x0110, 12, PRINTER_INSTANCE)));
    std::vector<unsigned char> answer = peer.Read();
    // The N-GET answer comes as two PDUs, command then data set; they are joined because
    // ReadNResponse parses both from one buffer.
    const std::vector<unsigned char> dataPDU = peer.Read();
    answer.insert(answer.end(), dataPDU.begin(), dataPDU.end());
    MCNetFieldArray command;
    std::vector<MCNetFieldArray> data;
    // Starts as a non-success value, so the 0x0000 expected below has to come from the response.
    unsigned short status = 0xFFFF;
    bool partial = true;
    ASSERT_TRUE(netmessage::ReadNResponse(answer.data(), answer.size(), nullptr, 1, command, data, status, partial));
    EXPECT_EQ(status, 0x0000);
    EXPECT_EQ(Value(command, 0x0100), 0x8110);
    ASSERT_NE(command.GetField(0x0000, 0x1000), nullptr);
    // Compares only the UID's own 22 characters, so trailing padding would not matter.
    EXPECT_EQ(std::string(command.GetField(0x0000, 0x1000)->ToString()).substr(0, 22), PRINTER_INSTANCE);
    ASSERT_EQ(data.size(), 1u);
    ASSERT_NE(data[0].GetField(0x2110, 0x0010), nullptr);
    EXPECT_EQ(std::string(data[0].GetField(0x2110, 0x0010)->ToString()).substr(0, 6), "NORMAL");
    EXPECT_EQ(std::string(data[0].GetField(0x2110, 0x0030)->ToString()).substr(0, 14), "Merid PrintSCP");

    const struct
    {
        unsigned short request;
        unsigned short response;
    } plain[] = {{0x0120, 0x8120}, {0x0130, 0x8130}, {0x0150, 0x8150}};
    for (const auto& step : plain)
    {
        // Instance 1.2.3 was never created in this session, yet each of these requests is expected
        // to succeed.
        ASSERT_TRUE(peer.Send(NMessage(FILM_SESSION, step.request, 13, "1.2.3")));
        const MCNetFieldArray response = ReadCommand(peer.Read());
        EXPECT_EQ(Value(response, 0x0100), step.response);
        EXPECT_EQ(Value(response, 0x0900), 0x0000);
    }
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    // An A-RELEASE-RP is 10 bytes: a 6-byte header and 4 reserved bytes.
    EXPECT_EQ(peer.Read().size(), 10u);
    const auto& outcome = provider.Finish();
    DNL_SetEnablePrintSCP(false);
    EXPECT_EQ(outcome.result, "Succeeded");
    EXPECT_NE(outcome.log.find("    - N-GET-RSP was sent"), std::string::npos);
    EXPECT_NE(outcome.log.find("# N-CREATE-RQ was received from AE Title \"RAWPEER\""), std::string::npos);
}

} // namespace
