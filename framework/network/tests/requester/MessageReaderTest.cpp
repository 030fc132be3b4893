/*
 * Feeds hand-made PDU streams to the two parsers for incoming messages. MessageReader takes whole
 * PDUs off the front of a buffer, joins their fragments into messages and leaves an unfinished
 * rest for the next call, so the caller keeps one reader and one buffer for a connection.
 * MCNetCStoreSCU parses a single response buffer and tells an incomplete one from a wrong one. PDU
 * and Join build the streams, and truncated or false length fields make up most of the bad input.
 */
#include "network/MCNetMessage.h"

#include "RequesterTestSupport.h"
#include "network/MCNetCStoreSCU.h"

#include <gtest/gtest.h>

using namespace reqtest;
using netmessage::MessageReader;
using netmessage::ReadResult;

namespace
{
// One P-DATA-TF PDU with one PDV.
Bytes PDU(unsigned char control, const Bytes& value, unsigned char contextID = 1)
{
    Bytes out;
    netmessage::AppendPDVs(out, contextID, control, value.data(), value.size(), 0);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
} // namespace

TEST(MessageReader, JoinsFragmentsAndKeepsWhatIsIncomplete)
{
    // With 12 bytes of headers each, the three PDUs are 16, 22 and 17 bytes long, 55 in all. The
    // control values say: a whole command, a data fragment with more to come, and the last data
    // fragment.
    const Bytes command = PDU(0x03, {1, 2, 3, 4});
    const Bytes first = PDU(0x00, Bytes(10, 7));
    const Bytes last = PDU(0x02, Bytes(5, 9), 3);
    const Bytes stream = Join({command, first, last});

    // Fed in pieces of every size, the messages come out whole and in order.
    for (size_t piece : {size_t(1), size_t(5), size_t(13), stream.size()})
    {
        MessageReader reader;
        Bytes buffer;
        // Lives across the calls, since Take adds the messages it completes and the test wants
        // both at the end.
        std::vector<MessageReader::Message> messages;
        ReadResult result = ReadResult::Partial;
        for (size_t at = 0; at < stream.size(); at += piece)
        {
            buffer.insert(buffer.end(), stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(std::min(stream.size(), at + piece)));
            result = reader.Take(buffer, messages);
            ASSERT_NE(result, ReadResult::Failed) << piece;
            // The buffer always begins at a PDU.
            EXPECT_TRUE(buffer.empty() || buffer[0] == 0x04);
        }
        EXPECT_EQ(result, ReadResult::Complete) << piece;
        ASSERT_EQ(messages.size(), 2u) << piece;
        EXPECT_TRUE(messages[0].command);
        EXPECT_EQ(messages[0].bytes, Bytes({1, 2, 3, 4}));
        EXPECT_FALSE(messages[1].command);
        // The two data fragments carry different context IDs, 1 and 3; the joined message of 10 +
        // 5 bytes has that of the last.
        EXPECT_EQ(messages[1].contextID, 3);
        EXPECT_EQ(messages[1].bytes.size(), 15u);
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(MessageReader, HostileStreamsAreRefused)
{
    const Bytes good = PDU(0x03, {1, 2});
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The lengths are false by small amounts. A PDU of 6 bytes leaves 2 after the PDV length
    // field, so a PDV of 9 runs past it, and one of 1 cannot hold both context ID and control
    // header. In the last case the failure counts although a good message came first.
    const Case cases[] = {
        {"not a P-DATA-TF", {0x02, 0, 0, 0, 0, 6, 0, 0, 0, 2, 1, 3}},
        {"PDU longer than we accept", {0x04, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 1, 3}},
        {"PDV past its PDU", {0x04, 0, 0, 0, 0, 6, 0, 0, 0, 9, 1, 3}},
        {"PDV without control header", {0x04, 0, 0, 0, 0, 6, 0, 0, 0, 1, 1, 3}},
        {"PDU shorter than a PDV", {0x04, 0, 0, 0, 0, 2, 0, 0}},
        {"garbage after a good PDU", Join({good, {0xFF, 0, 0, 0, 0, 0}})},
    };
    for (const Case& c : cases)
    {
        MessageReader reader;
        Bytes buffer = c.bytes;
        std::vector<MessageReader::Message> messages;
        EXPECT_EQ(reader.Take(buffer, messages), ReadResult::Failed) << c.name;
    }
}

TEST(MCNetCStoreSCU, ResponseBuffersOfEveryShape)
{
    MCNetFieldArray request = netmessage::RequestCommand("1.2.840.10008.5.1.4.1.1.7", 0x0001, 5, nullptr, 2, 0x0102);
    MCNetFieldArray rsp = netmessage::ResponseCommand(request, 0x8001, 0x0101, 0xA700);
    netmessage::SetGroupLength(rsp);
    Bytes whole;
    netmessage::AppendMessage(whole, rsp, 0, 1, netmessage::CONTROL_COMMAND, 0);
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool parsed;
        bool partial;
        unsigned long elements;
    };
    // The 12 header bytes decide the first cases: 10 bytes are still partial, while 12 bytes of
    // another PDU are parsed and give no elements. A PDV length of 0x1000, or 4096, may yet be
    // filled by later data and so is partial. 0xFFFFFFFF is neither parsed nor partial, so nobody
    // waits for more.
    const Case cases[] = {
        {"whole", whole, true, false, rsp.GetFieldCount()},
        {"cut", Bytes(whole.begin(), whole.end() - 3), false, true, 0},
        {"ten bytes", RELEASE_RP, false, true, 0},
        {"another PDU", Join({RELEASE_RP, {0, 0}}), true, false, 0},
        {"length past the end", {0x04, 0, 0, 0, 0, 6, 0, 0, 0x10, 0, 1, 3}, false, true, 0},
        {"length beyond any command", {0x04, 0, 0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 1, 3}, false, false, 0},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own parser, because IsPartialData speaks of the parse that went
        // before it.
        MCNetCStoreSCU parser(0);
        MCNetFieldArray command;
        EXPECT_EQ(parser.GetCStoreRQResponse(c.bytes.data(), static_cast<unsigned long>(c.bytes.size()), command),
                  c.parsed)
            << c.name;
        EXPECT_EQ(parser.IsPartialData(), c.partial) << c.name;
        EXPECT_EQ(command.GetFieldCount(), c.elements) << c.name;
    }
}
