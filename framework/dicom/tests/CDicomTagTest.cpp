/*
 * Checks the element itself: construction from text, typed text and raw fields, padding, copying,
 * comparing, and the tree of sequences, items and elements. The builders return trees on the heap;
 * inserting hands a child to its parent, so deleting the root frees everything below it. Lengths
 * live in two fields, a 16-bit and a 32-bit one, and many checks look at both because the VR
 * decides which is used.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dicom/CDicomTag.h"

namespace
{
// Keeps NUL bytes inside the value, so padding can be compared exactly. An element without a value
// gives an empty string.
std::string Bytes(const CDicomTag& tag)
{
    return tag.GetData() ? std::string(reinterpret_cast<const char*>(tag.GetData()), tag.GetDataSize()) : "";
}

std::string Str(const CStringA& text)
{
    return std::string(static_cast<const char*>(text));
}

// Stores the low byte first: 512 becomes 00 02.
CDicomTag* UsElement(unsigned short nValue)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(nValue & 0xFF), static_cast<unsigned char>(nValue >> 8)};
    return new CDicomTag(0x0028, 0x0010, 2, bytes);
}

// A sequence with one item per given element list.
CDicomTag* Sequence(unsigned int nLength, std::initializer_list<std::initializer_list<CDicomTag*>> items)
{
    auto* pSequence = new CDicomTag(0x0008, 0x1140);
    // Sets only the length. The sequence has no bytes of its own; its content is the items
    // inserted below.
    pSequence->SetData(0, nLength, nullptr);
    for (auto elements : items)
    {
        auto* pItem = new CDicomTag(0xFFFE, 0xE000);
        for (CDicomTag* pElement : elements)
            pItem->InsertTag(pElement);
        pSequence->InsertTag(pItem);
    }
    // The caller deletes the sequence, and with it all items and elements.
    return pSequence;
}

TEST(CDicomTag, DictionaryGivesVRAndDescription)
{
    const CDicomTag clLength(0x0028, 0x0000);
    EXPECT_EQ(Str(clLength.GetVR()), "UL");
    EXPECT_EQ(Str(clLength.GetDescription()), "Group Length");

    // Overlay groups repeat, so group 0x6002 must be looked up as 0x6000. The second check on the
    // VR rules out that both are merely empty.
    const CDicomTag clOverlay(0x6002, 0x3000);
    const CDicomTag clBase(0x6000, 0x3000);
    EXPECT_EQ(Str(clOverlay.GetVR()), Str(clBase.GetVR()));
    EXPECT_FALSE(clOverlay.GetVR().IsEmpty());
    EXPECT_EQ(Str(clOverlay.GetDescription()), Str(clBase.GetDescription()));

    const CDicomTag clName(0x0010, 0x0010);
    EXPECT_EQ(Str(clName.GetVR()), "PN");
    EXPECT_EQ(Str(clName.GetDescription()), "Patient's Name");

    const CDicomTag clUnknown(0x0009, 0x0010);
    EXPECT_TRUE(clUnknown.GetVR().IsEmpty());
    // This form looks up the tag passed in, whatever the element's own tag is.
    EXPECT_EQ(Str(clUnknown.GetVR(0x0010, 0x0010)), "PN");
}

struct TextCase
{
    unsigned short nGroup, nElement;
    std::string text;
    std::string expected;
    // Exactly one of the two length fields is filled for text of this kind; the other stays 0.
    unsigned short nShort;
    unsigned int nLong;
};

TEST(CDicomTag, TextConstructorsPadByDictionaryVR)
{
    using namespace std::string_literals;
    // Odd lengths are padded to even ones: a UID gets a NUL, the others a blank. "1.2.3" has 5
    // bytes and ends up with 6.
    const TextCase cases[] = {
        {0x0010, 0x0010, "Doe", "Doe ", 4, 0},
        {0x0008, 0x0018, "1.2.3", "1.2.3\0"s, 6, 0},
        {0x0008, 0x0020, "2020010", "2020010 ", 8, 0},
        {0x0010, 0x4000, "abc", "abc ", 4, 0},
    };
    for (const TextCase& c : cases)
    {
        const CDicomTag clTag(c.nGroup, c.nElement, c.text.c_str());
        EXPECT_EQ(Bytes(clTag), c.expected) << c.text;
        EXPECT_EQ(clTag.GetShortSize(), c.nShort) << c.text;
        EXPECT_EQ(clTag.GetLongSize(), c.nLong) << c.text;
    }

    // Long-length VRs keep their length in the 32-bit field.
    const CDicomTag clText(0x0040, 0xA160, "abc"); // UT
    EXPECT_EQ(Str(clText.GetVR()), "UT");
    EXPECT_EQ(clText.GetShortSize(), 0);
    EXPECT_EQ(clText.GetLongSize(), 4u);

    // White space is stripped from both ends before padding, so "Doe" with 3 characters becomes
    // "Doe " with 4.
    const CDicomTag clTrimmed(0x0010, 0x0010, CStringA(" \tDoe\n "), CStringA("ISO_IR 100"));
    EXPECT_EQ(Bytes(clTrimmed), "Doe ");
    // Text of blanks alone is not stripped to nothing. The three blanks are kept and padded to
    // four.
    const CDicomTag clBlanks(0x0010, 0x0010, CStringA("   "), CStringA("ISO_IR 100"));
    EXPECT_EQ(Bytes(clBlanks), "    ");
}

TEST(CDicomTag, TypedTextConstructor)
{
    struct Case
    {
        const char* vr;
        const char* text;
        std::string bytes;
    };
    using namespace std::string_literals;
    // Numbers are parsed from text and stored in binary, low byte first: -2 as SS is FE FF, and
    // 1.5 as FL is 3FC00000. Text that is no number is stored as 0, and LO loses its outer blanks.
    const Case cases[] = {
        {"US", "512", "\x00\x02"s},
        {"US", "abc", "\x00\x00"s},
        {"SS", "-2", "\xFE\xFF"s},
        {"SL", "-2", "\xFE\xFF\xFF\xFF"s},
        {"UL", "4294967295", "\xFF\xFF\xFF\xFF"s},
        {"FL", "1.5", "\x00\x00\xC0\x3F"s},
        {"FD", "-2", "\x00\x00\x00\x00\x00\x00\x00\xC0"s},
        {"LO", " text ", "text"s},
    };
    for (const Case& c : cases)
    {
        // The VR passed in wins over the dictionary, which has US for this tag.
        const CDicomTag clTag(0x0028, 0x0010, CStringA(c.vr), CStringA(c.text), CStringA(""));
        EXPECT_EQ(Bytes(clTag), c.bytes) << c.vr << " " << c.text;
        EXPECT_EQ(Str(clTag.GetVR()), c.vr);
    }
    // The explicit UT also decides the length field: the 4 bytes are recorded in the 32-bit one.
    const CDicomTag clLongText(0x0010, 0x1000, CStringA("UT"), CStringA("abcd"), CStringA(""));
    EXPECT_EQ(clLongText.GetShortSize(), 0);
    EXPECT_EQ(clLongText.GetLongSize(), 4u);

    // For these VRs the constructor does not convert text. The element stays as if default
    // constructed, without even its tag, so callers can tell by group 0.
    for (const char* vr : {"AT", "OB", "OW", "OD", "OL", "SQ", "SV", "UV"})
    {
        const CDicomTag clTag(0x0028, 0x0010, CStringA(vr), CStringA("1"), CStringA(""));
        EXPECT_EQ(clTag.GetGroup(), 0) << vr;
        EXPECT_EQ(clTag.GetDataSize(), 0u) << vr;
        EXPECT_TRUE(clTag.GetVR().IsEmpty()) << vr;
    }
}

TEST(CDicomTag, CreateFromRawFields)
{
    CDicomTag clTag;
    const char* szUID = "1.2.840.10008.1.2.1";
    // The UID has 19 characters, so one NUL is added and the size becomes 20. The name lookup has
    // to work in spite of that padding.
    ASSERT_TRUE(clTag.Create(0x0002, 0x0010, "ui", 132, static_cast<unsigned short>(std::strlen(szUID)), 0,
                             reinterpret_cast<const unsigned char*>(szUID)));
    EXPECT_EQ(Str(clTag.GetUIDName()), "Explicit VR Little Endian");
    EXPECT_EQ(clTag.GetDataSize(), 20u);
    EXPECT_EQ(clTag.GetData()[19], 0);
    EXPECT_EQ(clTag.GetOffset(), 132u);

    // An undefined length carries no bytes whatever pointer comes with it.
    CDicomTag clSequence;
    ASSERT_TRUE(clSequence.Create(0x0008, 0x1140, "SQ", 0, 0, 0xFFFFFFFF, reinterpret_cast<const unsigned char*>("x")));
    // Keeping the pointer's bytes here would mean reading 0xFFFFFFFF bytes from a short literal.
    EXPECT_EQ(clSequence.GetData(), nullptr);
    EXPECT_EQ(clSequence.GetLongSize(), 0xFFFFFFFFu);
}

TEST(CDicomTag, SetDataCopiesAndPads)
{
    CDicomTag clTag(0x0010, 0x0010, "Doe");
    // The source may be the element's own value.
    ASSERT_TRUE(clTag.SetData(clTag.GetData()));
    // Padding is not applied twice: the value already has an even length and stays as it is.
    EXPECT_EQ(Bytes(clTag), "Doe ");
    ASSERT_TRUE(clTag.SetData(reinterpret_cast<const unsigned char*>("Smith"), 5));
    EXPECT_EQ(Bytes(clTag), "Smith ");
    // A length without a source is refused, and so is a length one above the 32-bit range. The
    // second refusal must come before any reading, since the source has only two bytes.
    EXPECT_FALSE(clTag.SetData(nullptr, 3));
    EXPECT_FALSE(clTag.ModifyData(0x100000000UL, reinterpret_cast<const unsigned char*>("x")));
    // Refused calls leave the earlier value in place.
    EXPECT_EQ(Bytes(clTag), "Smith ");

    // 0x20000 is 131072, more than 16 bits can hold, so the length has to appear in the 32-bit
    // field.
    clTag.UpdateDataSize(0x20000);
    EXPECT_EQ(clTag.GetLongSize(), 0x20000u);
}

TEST(CDicomTag, ValidateTagChoosesTheCheckByVR)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* vr;
        std::string bytes;
        // Null means that the caller names no padding character, and the VR's own default is used.
        const char* pad;
        std::string expected;
        unsigned short nShort;
        unsigned int nLong;
    };
    // Some VRs take the caller's padding, such as LO, UI and OW. AS always gets a blank and AT a
    // NUL, whatever is passed. A date of 5 characters is filled up to 8, while one of 4 stays. UN,
    // FL and SV keep even an odd length.
    const Case cases[] = {
        {"LO", "abc", nullptr, "abc ", 4, 0},   {"LO", "abc", "_", "abc_", 4, 0},
        {"", "abc", nullptr, "abc ", 4, 0},     {"OF", "abc", nullptr, "abc ", 4, 0},
        {"UI", "1.2", nullptr, "1.2\0"s, 4, 0}, {"UI", "1.2", " ", "1.2 ", 4, 0},
        {"AS", "12Y", "_", "12Y ", 4, 0},       {"AT", "abc", " ", "abc\0"s, 4, 0},
        {"DA", "2020", "_", "2020", 4, 0},      {"DA", "20201", nullptr, "20201   ", 8, 0},
        {"OB", "abc", nullptr, "abc\0"s, 0, 4}, {"OW", "abc", nullptr, "abc\0"s, 0, 4},
        {"OW", "abc", "x", "abcx", 0, 4},       {"UN", "abc", nullptr, "abc", 0, 3},
        {"FL", "abc", nullptr, "abc", 3, 0},    {"US", "ab", nullptr, "ab", 2, 0},
        {"SV", "abc", nullptr, "abc", 3, 0},
    };
    for (const Case& c : cases)
    {
        CDicomTag clTag;
        clTag.Create(0x0009, 0x1001, c.vr, 0, 0, 0, nullptr);
        // The block is allocated with malloc and never freed here, because SetData hands it to the
        // element.
        auto* pBytes = static_cast<unsigned char*>(std::malloc(c.bytes.size()));
        std::memcpy(pBytes, c.bytes.data(), c.bytes.size());
        // The length is put in the 16-bit field for every VR. ValidateTag therefore also has to
        // move it to the 32-bit field for OB, OW and UN.
        clTag.SetData(static_cast<unsigned short>(c.bytes.size()), 0, pBytes);
        clTag.ValidateTag(c.pad);
        EXPECT_EQ(Bytes(clTag), c.expected) << c.vr;
        EXPECT_EQ(clTag.GetShortSize(), c.nShort) << c.vr;
        EXPECT_EQ(clTag.GetLongSize(), c.nLong) << c.vr;
    }
}

TEST(CDicomTag, InsertGivesItemsTheirVR)
{
    // The builder gives the item no VR, so the SQ seen below comes from inserting it.
    CDicomTag* pSequence = Sequence(0xFFFFFFFF, {{UsElement(512)}});
    CDicomTag* pItem = pSequence->GetSQTag(0UL);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(Str(pItem->GetVR()), "SQ");
    // Inserting also links child to parent, at both levels of the tree.
    EXPECT_EQ(pItem->GetParentTag(), pSequence);
    EXPECT_EQ(pItem->GetSQTag(0x0028, 0x0010)->GetParentTag(), pItem);
    // An index past the end gives null, and removing at such an index changes nothing, so the
    // count below is still 1.
    EXPECT_EQ(pSequence->GetSQTag(5UL), nullptr);
    EXPECT_FALSE(pSequence->InsertTag(nullptr));
    pSequence->RemoveSequence(7);
    EXPECT_EQ(pSequence->GetSQTagCount(), 1u);
    // Deleting the sequence deletes its items and their elements (checked by the leak detector).
    delete pSequence;
}

TEST(CDicomTag, AddTagKeepsTagOrder)
{
    CDicomTag clItem(0xFFFE, 0xE000);
    for (auto tag : {std::pair<unsigned short, unsigned short>{0x0008, 0x0010}, {0x0008, 0x0030}, {0x0010, 0x0010}})
    {
        // Lives only for one pass of the loop, so AddTag has to store a copy, unlike InsertTag,
        // which takes over the pointer.
        const CDicomTag clElement(tag.first, tag.second, "x");
        clItem.AddTag(&clElement);
    }
    const CDicomTag clDate(0x0008, 0x0020, "20200101");
    clItem.AddTag(&clDate);
    ASSERT_EQ(clItem.GetSQTagCount(), 4u);
    // Element 0x0020 was added last but belongs between 0x0010 and 0x0030, which puts it at index
    // 1.
    EXPECT_EQ(clItem.GetSQTag(1UL)->GetElement(), 0x0020);

    // The tag is already there, so its value is replaced and the count stays at 4.
    const CDicomTag clNewDate(0x0008, 0x0020, "20211231");
    clItem.AddTag(&clNewDate);
    EXPECT_EQ(clItem.GetSQTagCount(), 4u);
    EXPECT_EQ(Bytes(*clItem.GetSQTag(1UL)), "20211231");
    EXPECT_FALSE(clItem.AddTag(nullptr));
}

TEST(CDicomTag, DeepCopies)
{
    CDicomTag* pSequence = Sequence(0xFFFFFFFF, {{UsElement(1), UsElement(2)}, {UsElement(3)}});
    const CDicomTag clCopy(*pSequence);
    EXPECT_TRUE(CDicomTag::IsEqualTags(pSequence, &clCopy));
    // Equal content but separate objects: item pointers and value pointers must differ, and the
    // copied items must name the copy as their parent. Shared pointers would be freed twice.
    EXPECT_NE(clCopy.GetSQTag(0UL), pSequence->GetSQTag(0UL));
    EXPECT_EQ(clCopy.GetSQTag(0UL)->GetParentTag(), &clCopy);
    EXPECT_NE(clCopy.GetSQTag(0UL)->GetSQTag(0UL)->GetData(), pSequence->GetSQTag(0UL)->GetSQTag(0UL)->GetData());

    // Items in another order are not equal.
    CDicomTag* pSwapped = Sequence(0xFFFFFFFF, {{UsElement(3)}, {UsElement(1), UsElement(2)}});
    EXPECT_FALSE(CDicomTag::IsEqualTags(pSequence, pSwapped));
    EXPECT_TRUE(*pSequence != *pSwapped);

    // Copying an element from its own subtree over itself.
    CDicomTag* pItem = pSequence->GetSQTag(1UL);
    // The source is a child of the target. Its content has to be copied before the old children
    // are deleted, or it would be read after being freed.
    pSequence->Modify(pItem, false);
    EXPECT_EQ(pSequence->GetGroup(), 0xFFFE);
    EXPECT_EQ(pSequence->GetSQTagCount(), 1u);
    // The source had a parent, but the target was the root of its tree and remains so.
    EXPECT_EQ(pSequence->GetParentTag(), nullptr);
    *pSequence = *pSequence;
    EXPECT_EQ(pSequence->GetSQTagCount(), 1u);
    delete pSequence;
    delete pSwapped;
}

TEST(CDicomTag, FilteredCopyDropsGroupLengthsAndContentAndMeasures)
{
    auto* pContent = new CDicomTag(0x0040, 0xA730);
    pContent->SetData(0, 0xFFFFFFFF, nullptr);
    // The first item has three children: a group length, a US element and a content sequence. Only
    // the US element may survive the filter.
    CDicomTag* pSequence =
        Sequence(0xFFFFFFFF, {{new CDicomTag(0x0008, 0x0000, "abcd"), UsElement(7), pContent}, {UsElement(8)}});
    const CDicomTag clCopy(pSequence, true);
    ASSERT_EQ(clCopy.GetSQTagCount(), 2u);
    // The items themselves are kept; filtering takes place among their children.
    ASSERT_EQ(clCopy.GetSQTag(0UL)->GetSQTagCount(), 1u);
    EXPECT_EQ(clCopy.GetSQTag(0UL)->GetSQTag(0UL)->GetElement(), 0x0010);
    // Two items of defined length with one US element each: (8 + 10) * 2.
    EXPECT_EQ(clCopy.GetLongSize(), 36u);
    // The item had no defined length that fits its reduced content, so the copy stores the
    // measured 4 + 2 + 2 + 2 = 10 bytes.
    EXPECT_EQ(clCopy.GetSQTag(1UL)->GetLongSize(), 10u);
    EXPECT_EQ(clCopy.GetShortSize(), 0);
    delete pSequence;
}

TEST(CDicomTag, FilteredCopyOfNonSequenceKeepsLength)
{
    auto* pFragments = new CDicomTag(0x7FE0, 0x0010);
    pFragments->SetVR("OB");
    pFragments->SetData(0, 0xFFFFFFFF, nullptr);
    auto* pFragment = new CDicomTag(0xFFFE, 0xE000, 4, reinterpret_cast<const unsigned char*>("abcd"));
    pFragments->InsertTag(pFragment);
    const CDicomTag clCopy(pFragments, true);
    // Pixel data with fragments has VR OB, not SQ. Its length must stay undefined, because that is
    // what marks the value as a list of fragments.
    EXPECT_EQ(clCopy.GetLongSize(), 0xFFFFFFFFu);
    EXPECT_EQ(clCopy.GetSQTagCount(), 1u);
    delete pFragments;
}

TEST(CDicomTag, ValueComparison)
{
    const CDicomTag clA(0x0010, 0x0010, "Doe");
    const CDicomTag clB(0x0010, 0x0020, "Doe");
    const CDicomTag clC(0x0010, 0x0010, "Dot");
    // Compares the values only, so a name and an ID with the same text are equal. IsEqualTags also
    // compares the tag and therefore says no.
    EXPECT_TRUE(CDicomTag::IsEqualDataTags(&clA, &clB));
    EXPECT_FALSE(CDicomTag::IsEqualTags(&clA, &clB));
    EXPECT_FALSE(clA == clC);
    // A null argument counts as unequal and is not followed.
    EXPECT_FALSE(CDicomTag::IsEqualDataTags(&clA, nullptr));
}
} // namespace
