#include "network/NetAnalysis.h"

#include "network/tests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using Step = netanalysis::MessageAssembler::Step;

void Put16(Bytes& out, unsigned int value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32BE(Bytes& out, uint64_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// An implicit little endian command set: its command field and whether a data set follows.
Bytes Command(unsigned int field, bool withData)
{
    Bytes out;
    for (const auto& [element, value] :
         {std::pair<unsigned int, unsigned int>{0x0100, field}, {0x0800, withData ? 0x0000u : 0x0101u}})
    {
        Put16(out, 0x0000);
        Put16(out, element);
        out.insert(out.end(), {2, 0, 0, 0});
        Put16(out, value);
    }
    return out;
}

struct Item
{
    unsigned char control; // bit 0 command, bit 1 last fragment
    Bytes bytes;
};

// The body of one P-DATA-TF PDU (after its 6-byte header) holding the PDVs on context 1.
Bytes Body(const std::vector<Item>& items)
{
    Bytes out;
    for (const Item& item : items)
    {
        Put32BE(out, item.bytes.size() + 2);
        out.push_back(1);
        out.push_back(item.control);
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    }
    return out;
}

Bytes Fill(size_t size, unsigned char seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(seed + i * 13);
    return out;
}

unsigned int CommandField(const netanalysis::MessageAssembler& assembler)
{
    const MCNetField* field = const_cast<MCNetFieldArray&>(assembler.Command()).GetField(0x0000, 0x0100);
    return field ? static_cast<unsigned int>(field->ToULong()) : 0;
}

Bytes TakeData(netanalysis::MessageAssembler& assembler)
{
    std::unique_ptr<MCNetData> data(assembler.TakeData());
    return data && data->GetData() ? Bytes(data->GetData(), data->GetData() + data->GetDataSize()) : Bytes();
}
} // namespace

// Messages are joined from their PDVs however the peer cut them into PDUs: a command in two
// fragments, a data set over several PDUs, several messages in one PDU (those behind the first
// wait until it is taken) and an empty last fragment.
TEST(MessageAssembler, JoinsMessagesAcrossAndWithinPDUs)
{
    const Bytes store = Command(0x0001, true);
    const Bytes echo = Command(0x0030, false);
    const Bytes first = Fill(40000, 1);
    const Bytes second = Fill(70000, 7);
    const Bytes third = Fill(3, 9);
    const std::vector<std::vector<Item>> pdus = {
        {{0x01, Bytes(store.begin(), store.begin() + 5)}},
        {{0x03, Bytes(store.begin() + 5, store.end())}, {0x00, Bytes(first.begin(), first.begin() + 12345)}},
        {{0x02, Bytes(first.begin() + 12345, first.end())}, {0x03, echo}, {0x03, store}, {0x00, second}},
        {{0x02, {}}, {0x03, store}, {0x02, third}},
    };
    netanalysis::MessageAssembler assembler;
    std::vector<std::pair<unsigned int, Bytes>> messages;
    for (const auto& items : pdus)
    {
        const Bytes body = Body(items);
        Step step = assembler.AddPDU(body.data(), body.size());
        while (step == Step::Complete)
        {
            const unsigned int field = CommandField(assembler);
            messages.emplace_back(field, TakeData(assembler));
            assembler.Next();
            step = assembler.Advance();
        }
        ASSERT_EQ(step, Step::More);
        EXPECT_FALSE(assembler.HasWaitingPDVs());
    }
    const std::vector<std::pair<unsigned int, Bytes>> expected = {
        {0x0001, first}, {0x0030, {}}, {0x0001, second}, {0x0001, third}};
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(messages[i].first, expected[i].first) << i;
        EXPECT_TRUE(messages[i].second == expected[i].second) << i << ": " << messages[i].second.size() << " bytes";
    }
}

// A PDU is checked whole before any of its PDVs is taken: one malformed PDV header ends the
// association without the PDVs before it starting a message. Reserved control bits, a data
// fragment before its command and a command fragment inside a data set are faults too.
TEST(MessageAssembler, FaultsTakeNothing)
{
    const Bytes valid = Body({{0x03, Command(0x0001, true)}});
    Bytes cutShort = nettest::Join(valid, Body({{0x02, Fill(10, 1)}}));
    cutShort[valid.size() + 3] = 200; // longer than the rest of the PDU
    const struct
    {
        const char* name;
        Bytes body;
        bool inMessage; // a message was begun before the fault
    } cases[] = {
        {"PDV past its PDU", cutShort, false},
        {"reserved bits", Body({{0x07, Command(0x0030, false)}}), false},
        {"data before command", Body({{0x02, Fill(4, 1)}}), false},
        {"command inside data", Body({{0x03, Command(0x0001, true)}, {0x01, Command(0x0030, false)}}), true},
        {"empty PDU", Bytes(), false},
    };
    for (const auto& c : cases)
    {
        netanalysis::MessageAssembler assembler;
        EXPECT_EQ(assembler.AddPDU(c.body.data(), c.body.size()), Step::Fault) << c.name;
        EXPECT_FALSE(assembler.IsComplete()) << c.name;
        EXPECT_EQ(assembler.InMessage(), c.inMessage) << c.name;
        EXPECT_FALSE(assembler.HasWaitingPDVs()) << c.name;
    }
}
