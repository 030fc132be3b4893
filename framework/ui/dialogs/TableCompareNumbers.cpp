/*
 * Lists the numeric values of two DICOM elements in parallel rows and marks each pair as equal,
 * different or missing on one side. setTag1 stores both borrowed elements and calls createArray,
 * which walks kBlocks, reads each value with ReadValue, prints it with Text and compares pairs
 * with Same. objectValue serves the finished rows by column identifier without touching the
 * elements again.
 */
#include "ui/dialogs/TableCompareNumbers.h"

#include "dicom/CDicomTag.h"
#include "ui/dialogs/TableCompareFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
enum class Kind
{
    Unsigned,
    Signed,
    Float,
};

struct Block
{
    const char* vr;
    unsigned int width;
    Kind kind;
};

// The order here is the order of the runs in the table. An element whose VR is not listed starts
// no run of its own.
const Block kBlocks[] = {
    {"US", 2, Kind::Unsigned}, {"SS", 2, Kind::Signed}, {"UL", 4, Kind::Unsigned}, {"SL", 4, Kind::Signed},
    {"OF", 4, Kind::Float},    {"FL", 4, Kind::Float},  {"FD", 8, Kind::Float},
};

// Value x of an element read at the block's width, in the processor's byte order.
struct Value
{
    // The raw bit pattern, which decides equality for the integer kinds.
    uint64_t bits = 0;
    // The integer as printed, sign-extended for signed kinds; it stays 0 at width 8.
    int64_t whole = 0;
    // Filled at widths 4 and 8, but meaningful only when the block's kind is Float.
    double real = 0;
};

Value ReadValue(const unsigned char* data, uint64_t x, const Block& block)
{
    Value value;
    const unsigned char* at = data + x * block.width;
    switch (block.width)
    {
        case 2:
        {
            uint16_t u;
            // Copied rather than cast, because the element's bytes need not be aligned for the
            // number type.
            std::memcpy(&u, at, 2);
            value.bits = u;
            // The bytes FF FF give bits 65535 either way, but whole is -1 for SS and 65535 for US.
            value.whole = block.kind == Kind::Signed ? static_cast<int16_t>(u) : static_cast<int64_t>(u);
            break;
        }
        case 4:
        {
            uint32_t u;
            std::memcpy(&u, at, 4);
            value.bits = u;
            value.whole = block.kind == Kind::Signed ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
            float f;
            std::memcpy(&f, at, 4);
            value.real = f;
            break;
        }
        // FD is the one block of width 8, so whole is not set here; an 8-byte integer block would
        // need it.
        default:
        {
            std::memcpy(&value.bits, at, 8);
            std::memcpy(&value.real, at, 8);
            break;
        }
    }
    return value;
}

std::string Text(const Value& value, const Block& block)
{
    // Large enough for any double under "%f": the largest has 309 digits before the point, plus a
    // sign, the point and six decimals.
    char text[512];
    if (block.kind == Kind::Float)
        std::snprintf(text, sizeof text, "%f", value.real);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.whole));
    return text;
}

bool Same(const Value& a, const Value& b, const Block& block)
{
    // Floating-point values by value: a NaN never equals, 0.0 equals -0.0.
    return block.kind == Kind::Float ? a.real == b.real : a.bits == b.bits;
}

// The number of whole values of the element at this width; 0 for a missing element or one
// whose length says nothing about its bytes.
uint64_t Count(const CDicomTag* pTag, const Block& block)
{
    // 0xFFFFFFFF is DICOM's mark for an undefined length, not a byte count to divide.
    if (pTag == nullptr || pTag->GetData() == nullptr || pTag->GetDataSize() == 0xFFFFFFFFu)
        return 0;
    // Leftover bytes that do not fill a value are dropped: 7 bytes at width 2 make 3 values.
    return pTag->GetDataSize() / block.width;
}

bool HasVR(const CDicomTag* pTag, const char* vr)
{
    return pTag != nullptr && pTag->GetVR() == CStringA(vr);
}
} // namespace

const std::vector<QString>& TableCompareNumbers::columnIdentifiers()
{
    static const std::vector<QString> identifiers = {"#", "Left", "Right"};
    return identifiers;
}

TableCompareNumbers::TableCompareNumbers(QObject* parent) : CompareTableModel(parent) {}

void TableCompareNumbers::awakeFromNib()
{
    pTag1 = nullptr;
    pTag2 = nullptr;
}

void TableCompareNumbers::setTag1(CDicomTag* pFirst, CDicomTag* pSecond)
{
    pTag1 = pFirst;
    pTag2 = pSecond;
    createArray();
}

void TableCompareNumbers::createArray()
{
    beginResetModel();
    theArray.clear();
    for (const Block& block : kBlocks)
    {
        // One matching side is enough, and both are then read at this width. A US element beside
        // an SS element, three values each, gives a US run and then an SS run, six rows in all.
        if (!HasVR(pTag1, block.vr) && !HasVR(pTag2, block.vr))
            continue;
        const uint64_t m = Count(pTag1, block), n = Count(pTag2, block);
        const unsigned char* a = pTag1 != nullptr ? pTag1->GetData() : nullptr;
        const unsigned char* b = pTag2 != nullptr ? pTag2->GetData() : nullptr;
        for (uint64_t x = 0; x < std::max(m, n); ++x)
        {
            NSCompareItem row;
            // Stands unless both sides supply a value, as happens past the end of the shorter
            // element.
            row.result = kMissing;
            Value first, second;
            if (a != nullptr && x < m)
            {
                first = ReadValue(a, x, block);
                row.firstValue = Text(first, block);
            }
            if (b != nullptr && x < n)
            {
                second = ReadValue(b, x, block);
                row.secondValue = Text(second, block);
            }
            if (row.firstValue && row.secondValue)
                row.result = Same(first, second, block) ? kEqual : kDifferent;
            theArray.push_back(std::move(row));
        }
    }
    endResetModel();
}

std::optional<QString> TableCompareNumbers::objectValue(const QString& identifier, long row) const
{
    if (row < 0 || static_cast<size_t>(row) >= theArray.size())
        return std::nullopt;
    const NSCompareItem& item = theArray[static_cast<size_t>(row)];
    // Counts on across the runs, so a second run does not start again at 1.
    if (identifier == "#")
        return QString::number(row + 1);
    if (identifier == "Left")
        return CellText(item.firstValue);
    if (identifier == "Right")
        return CellText(item.secondValue);
    return std::nullopt;
}
