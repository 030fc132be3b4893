/*
 * Checks how an element is sorted into groups of meaning by its tag, which tags an editor may
 * change, and how nested person names are blanked. The first two tests need tag numbers alone. The
 * blanking tests share one small tree, a sequence holding an item with a name and an ID, and blank
 * it either in the element values or in a separate byte buffer addressed by stored offsets. Each
 * blanking test deletes its tree at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/CDicomTag.h"

namespace
{
struct ClassCase
{
    unsigned short nGroup, nElement;
    bool bPatient, bStudy, bPhysician, bImage, bRetired;
};

TEST(CDicomTagClasses, TagGroupsOfMeaning)
{
    // The flags are independent: (0028,0200) is both image and retired. Neighbouring rows pin the
    // edges, for example (0020,31FF) is retired while (0020,3200) is not.
    const ClassCase cases[] = {
        {0x0010, 0x0000, false, false, false, false, false}, {0x0010, 0x0001, false, false, false, false, false},
        {0x0010, 0x0010, true, false, false, false, false},  {0x0010, 0x21B0, true, false, false, false, false},
        {0x0010, 0x1050, true, false, false, false, true},   {0x0008, 0x0050, true, false, false, false, false},
        {0x0020, 0x000E, false, true, false, false, false},  {0x0020, 0x000F, false, false, false, false, false},
        {0x0020, 0x0010, false, true, false, false, false},  {0x0032, 0x4000, false, true, false, false, false},
        {0x0008, 0x0090, false, false, true, false, false},  {0x0032, 0x1032, false, false, true, false, false},
        {0x0028, 0x0000, false, false, false, false, false}, {0x0028, 0x0001, false, false, false, false, false},
        {0x0028, 0x0010, false, false, false, true, false},  {0x0028, 0x0200, false, false, false, true, true},
        {0x0008, 0x0018, false, false, false, true, false},  {0x0020, 0x3100, false, false, false, false, true},
        {0x0020, 0x31FF, false, false, false, false, true},  {0x0020, 0x3200, false, false, false, false, false},
        {0x0020, 0x3406, false, false, false, false, true},  {0x4000, 0x4000, false, false, false, false, true},
    };
    for (const ClassCase& c : cases)
    {
        CDicomTag clTag;
        clTag.Create(c.nGroup, c.nElement);
        EXPECT_EQ(clTag.IsPatientTag(), c.bPatient) << std::hex << c.nGroup << "," << c.nElement;
        EXPECT_EQ(clTag.IsStudyTag(), c.bStudy) << std::hex << c.nGroup << "," << c.nElement;
        EXPECT_EQ(clTag.IsPhysicianTag(), c.bPhysician) << std::hex << c.nGroup << "," << c.nElement;
        EXPECT_EQ(clTag.IsImageTag(), c.bImage) << std::hex << c.nGroup << "," << c.nElement;
        EXPECT_EQ(clTag.IsRetired(), c.bRetired) << std::hex << c.nGroup << "," << c.nElement;
    }
}

TEST(CDicomTagClasses, WhatAnEditorMayChange)
{
    // The refusals cover the file meta group, pixel data, an odd group, a group length and a
    // sequence; (0010,0010) shows that ordinary text stays editable.
    EXPECT_FALSE(CDicomTag::CanChange(0x0002, 0x0010));
    EXPECT_TRUE(CDicomTag::CanChange(0x0010, 0x0010));
    EXPECT_FALSE(CDicomTag::CanChange(0x7FE0, 0x0010));
    EXPECT_FALSE(CDicomTag::CanChange(0x0009, 0x0010));
    EXPECT_FALSE(CDicomTag::CanChange(0x0028, 0x1050));
    EXPECT_FALSE(CDicomTag::CanChange(0x0010, 0x0000));
    EXPECT_FALSE(CDicomTag::CanChange(0x0008, 0x1140)); // SQ
}

// The caller owns the returned sequence. Deleting it also deletes the item and both elements, so
// these must not be deleted separately.
CDicomTag* SequenceWithName(const char* szName)
{
    auto* pSequence = new CDicomTag(0x0008, 0x1140);
    auto* pItem = new CDicomTag(0xFFFE, 0xE000);
    pItem->InsertTag(new CDicomTag(0x0010, 0x0010, szName));
    pItem->InsertTag(new CDicomTag(0x0010, 0x0020, "ID1"));
    pSequence->InsertTag(pItem);
    return pSequence;
}

TEST(CDicomTagClasses, BlanksNestedPersonNames)
{
    CDicomTag* pSequence = SequenceWithName("Doe^John");
    CDicomTag::AnonymizePrivatePNTags(pSequence);
    const CDicomTag* pItem = pSequence->GetSQTag(0UL);
    // The eight characters of the name become eight blanks, so the length stays the same. The ID
    // next to it keeps its text and its padding blank.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pItem->GetSQTag(0UL)->GetData()), 8), "        ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pItem->GetSQTag(1UL)->GetData()), 4), "ID1 ");
    EXPECT_EQ(pSequence->GetData(), nullptr);
    CDicomTag::AnonymizePrivatePNTags(static_cast<CDicomTag*>(nullptr));
    delete pSequence;
}

TEST(CDicomTagClasses, BlanksFileImageOnlyInsideTheBuffer)
{
    CDicomTag* pSequence = SequenceWithName("Doe^John");
    CDicomTag* pItem = pSequence->GetSQTag(0UL);
    std::vector<unsigned char> image(32, 'x');
    struct Case
    {
        unsigned long nOffset;
        unsigned long nBufferSize;
        std::string expected;
    };
    // The name is 8 bytes long, so offset 24 ends exactly at 32 and is still blanked, while 25
    // ends at 33 and nothing is written. In the wrapping case the sum comes out as 5, which a
    // plain end check would accept.
    const Case cases[] = {
        {4, 32, "xxxx        xxxxxxxxxxxxxxxxxxxx"},
        {24, 32, "xxxxxxxxxxxxxxxxxxxxxxxx        "},
        {25, 32, std::string(32, 'x')},       // one byte past the end
        {~0UL - 2, 32, std::string(32, 'x')}, // offset + size wraps
        {4, 8, std::string(32, 'x')},         // buffer shorter than the range
    };
    for (const Case& c : cases)
    {
        // Refilled for every case, otherwise blanks from an earlier case would show up in the next
        // comparison.
        std::fill(image.begin(), image.end(), 'x');
        pItem->GetSQTag(0UL)->SetOffset(c.nOffset);
        CDicomTag::AnonymizePrivatePNTags(image.data(), c.nBufferSize, pSequence);
        EXPECT_EQ(std::string(image.begin(), image.end()), c.expected) << c.nOffset;
    }
    delete pSequence;
}
} // namespace
