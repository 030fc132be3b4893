/*
 * Checks the size calculation against byte counts worked out by hand for plain elements,
 * sequences, items and encapsulated pixel data. Small builders make trees whose lengths are either
 * defined or undefined, and a separate default element does the measuring. Measuring is not
 * read-only: it stores computed lengths in items and can set a missing VR, so the tests also look
 * at the measured elements afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "dicom/CDicomTag.h"

namespace
{
CDicomTag* Us()
{
    const unsigned char bytes[2] = {0x00, 0x02};
    return new CDicomTag(0x0028, 0x0010, 2, bytes);
}

// Takes ownership of the elements. The length given here is only what the item claims; it need not
// fit the content.
CDicomTag* Item(unsigned int nLength, std::initializer_list<CDicomTag*> elements)
{
    auto* pItem = new CDicomTag(0xFFFE, 0xE000);
    for (CDicomTag* pElement : elements)
        pItem->InsertTag(pElement);
    pItem->SetLongSize(nLength);
    return pItem;
}

CDicomTag* Sequence(unsigned int nLength, std::initializer_list<CDicomTag*> items)
{
    auto* pSequence = new CDicomTag(0x0008, 0x1140);
    pSequence->SetLongSize(nLength);
    for (CDicomTag* pItem : items)
        pSequence->InsertTag(pItem);
    return pSequence;
}

// Marks an undefined length, which costs 8 more bytes for the closing delimiter.
constexpr unsigned int kUndefined = 0xFFFFFFFF;

TEST(CDicomTagSizes, PlainElements)
{
    CDicomTag clMeasure;
    CDicomTag* pUs = Us();
    // Explicit is 4 for the tag, 2 for the VR, 2 for the length and 2 for the value. Implicit
    // drops the VR but has a 4-byte length, so the sum is again 10.
    EXPECT_EQ(clMeasure.CalculateTagSize(pUs, true), 10u);
    EXPECT_EQ(clMeasure.CalculateTagSize(pUs, false), 10u);
    EXPECT_EQ(clMeasure.CalculateTagItemSize(pUs, true), 10u);
    EXPECT_EQ(clMeasure.CalculateVRAndSizesSize(pUs, false), 4u);
    EXPECT_EQ(clMeasure.CalculateTagDataSize(pUs), 2u);
    delete pUs;

    const unsigned char bytes[4] = {1, 2, 3, 4};
    CDicomTag clOB(0x0009, 0x1010, 4, bytes);
    clOB.SetVR("OB");
    // Explicit OB has 2 reserved bytes and a 4-byte length: 4 + 2 + 2 + 4 + 4 = 16. Implicit is 4
    // + 4 + 4 = 12.
    EXPECT_EQ(clMeasure.CalculateTagSize(&clOB, true), 16u);
    EXPECT_EQ(clMeasure.CalculateTagSize(&clOB, false), 12u);
    EXPECT_EQ(clMeasure.CalculateTagItemSize(&clOB, true), 16u);

    // File meta elements are explicit in every file.
    CDicomTag clMeta(0x0002, 0x0001, 2, bytes);
    EXPECT_EQ(std::string(clMeta.GetVR()), "OB");
    // Gives 12 + 2 = 14 although implicit is asked for; the implicit form would be 10.
    EXPECT_EQ(clMeasure.CalculateTagSize(&clMeta, false), 14u);

    // The 64-bit VRs and UC/UR take the long form.
    for (const char* vr : {"SV", "UV", "OV", "OL", "OD", "UC", "UR"})
    {
        CDicomTag clLong(0x0009, 0x1011, 4, bytes);
        clLong.SetVR(vr);
        EXPECT_EQ(clMeasure.CalculateTagSize(&clLong, true), 16u) << vr;
    }
    EXPECT_EQ(clMeasure.CalculateTagSize(nullptr, true), 0u);
}

TEST(CDicomTagSizes, Sequences)
{
    CDicomTag clMeasure;
    struct Case
    {
        unsigned int nSequence, nItem;
        bool bExplicit;
        unsigned long nExpected;
    };
    // The last case has only the sequence undefined, so a single delimiter is added: 26 + 8 = 34.
    const Case cases[] = {
        {0, 0, true, 30},                   // 12 + 8 + 10
        {kUndefined, kUndefined, true, 46}, // 12 + 8 + 10 + 8 + 8
        {0, 0, false, 26},                  // 8 + 8 + 10
        {kUndefined, 0, false, 34},
    };
    for (const Case& c : cases)
    {
        CDicomTag* pSequence = Sequence(c.nSequence, {Item(c.nItem, {Us()})});
        EXPECT_EQ(clMeasure.CalculateTagSize(pSequence, c.bExplicit), c.nExpected);
        EXPECT_EQ(clMeasure.CalculateSequenceSize(pSequence, c.bExplicit), c.nExpected);
        delete pSequence;
    }
}

TEST(CDicomTagSizes, ItemLengthsAreMeasuredAndStored)
{
    CDicomTag clMeasure;
    // The claimed 1234 does not fit the content. Measuring ignores it and replaces it with the
    // real 10 bytes; the returned 18 include the 8-byte item header.
    CDicomTag* pItem = Item(1234, {Us()});
    EXPECT_EQ(clMeasure.CalculateSequenceItemSize(pItem, true), 18u);
    EXPECT_EQ(pItem->GetLongSize(), 10u);
    delete pItem;

    CDicomTag* pSequence = Sequence(0, {Item(0, {Us(), Us()}), Item(kUndefined, {Us()})});
    // Counts the items only, without the header of the sequence. The second item adds its own
    // delimiter, and its undefined length is kept rather than replaced by a number.
    EXPECT_EQ(clMeasure.CalculateSequenceDataSize(pSequence, true), (8u + 20u) + (8u + 10u + 8u));
    EXPECT_EQ(pSequence->GetSQTag(0UL)->GetLongSize(), 20u);
    EXPECT_EQ(pSequence->GetSQTag(1UL)->GetLongSize(), kUndefined);
    delete pSequence;

    CDicomTag* pEmpty = Sequence(0, {});
    EXPECT_EQ(clMeasure.CalculateSequenceDataSize(pEmpty, true), 0u);
    delete pEmpty;
}

TEST(CDicomTagSizes, EncapsulatedPixelData)
{
    CDicomTag clMeasure;
    CDicomTag clPixels(0x7FE0, 0x0010);
    clPixels.SetVR("OB");
    clPixels.SetData(0, kUndefined, nullptr);
    for (unsigned int nSize : {100u, 2000u})
    {
        auto* pFragment = new CDicomTag(0xFFFE, 0xE000);
        // No bytes are attached, so the fragment is measured by its length field alone.
        pFragment->SetData(0, nSize, nullptr);
        clPixels.InsertTag(pFragment);
    }
    // 12 for the header, 8 + 100 and 8 + 2000 for the fragments, and 8 for the closing delimiter.
    EXPECT_EQ(clMeasure.CalculateTagSize(&clPixels, true), 2136u);
}

TEST(CDicomTagSizes, UndefinedLengthWithoutVRBecomesSequence)
{
    CDicomTag clMeasure;
    CDicomTag clUnknown;
    clUnknown.SetData(0, kUndefined, nullptr);
    EXPECT_EQ(clMeasure.CalculateTagItemSize(&clUnknown, true), 20u); // 12 + 8
    // The VR was set by the measuring call itself.
    EXPECT_EQ(std::string(clUnknown.GetVR()), "SQ");
}

TEST(CDicomTagSizesDeathTest, NonSequencesAreAProgrammingError)
{
    CDicomTag clMeasure;
    CDicomTag clText(0x0010, 0x0010, "Doe");
    // The pattern expects the source file name in the message printed on abort. The call runs in a
    // child process, so the test program survives.
    EXPECT_DEATH(clMeasure.CalculateSequenceDataSize(&clText, true), "CDicomTagSizes\\.cpp");
    EXPECT_DEATH(clMeasure.CalculateSequenceSize(&clText, true), "CDicomTagSizes\\.cpp");
}
} // namespace
