/*
 * Exercises CTagArray as a DICOM data set: the order of its elements, their encoded sizes, group
 * lengths, transfer syntax flags, typed getters and look-ups by tag. Small builders make heap
 * elements, which pass to the array or to a parent element once inserted. Expected sizes are
 * worked out from the DICOM encoding, so they depend on the array's explicit VR flag. The look-up
 * tests at the end compare GetTag with a plain walk of the list, first on an ordered header and
 * then after the list has been changed behind the array's back.
 */
#include "dicom/CTagArray.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{

CDicomTag* Text(unsigned short g, unsigned short e, const char* text)
{
    return new CDicomTag(g, e, text);
}

// The length is just the declared one, with no data behind it; children or a buffer are added by
// the caller.
CDicomTag* Item(unsigned int len)
{
    CDicomTag* lpItem = new CDicomTag(0xFFFE, 0xE000);
    lpItem->SetData(0, len, nullptr);
    return lpItem;
}

// A length of 0xFFFFFFFF declares an undefined length, which the encoding closes with a delimiter.
CDicomTag* Sequence(unsigned short g, unsigned short e, unsigned int len)
{
    CDicomTag* lpSeq = new CDicomTag(g, e);
    lpSeq->SetVR(CStringA("SQ"));
    lpSeq->SetData(0, len, nullptr);
    return lpSeq;
}

// ASSERT_TRUE needs a void function, and a failure leaves this helper alone: the calling test goes
// on.
void Insert(CTagArray& a, CDicomTag* lpTag)
{
    ASSERT_TRUE(a.InsertTag(lpTag, true));
}

// 0xFFFFFFFF stands for a missing or wrongly sized group length, so it cannot pass for one of the
// small totals expected here.
unsigned int GroupLength(CTagArray& a, unsigned short g)
{
    CDicomTag* lpTag = a.GetTag(g, static_cast<unsigned short>(0));
    if (lpTag == nullptr || lpTag->GetDataSize() != 4)
        return 0xFFFFFFFF;
    uint32_t v;
    memcpy(&v, lpTag->GetData(), 4);
    return v;
}

} // namespace

TEST(CTagArray, InsertKeepsTagOrderAndFileDuplicates)
{
    CTagArray a;
    Insert(a, Text(0x0008, 0x0020, "20240101"));
    Insert(a, Text(0x0008, 0x0090, "Ref^Doc"));
    Insert(a, Text(0x0010, 0x0010, "Doe^John"));
    ASSERT_EQ(a.GetTagCount(), 3u);
    EXPECT_EQ(a.GetTag(2ul)->GetGroup(), 0x0010);
    // The fast path appends a repeated number; the first one is found.
    Insert(a, Text(0x0010, 0x0010, "Second^Name"));
    EXPECT_EQ(a.GetTagCount(), 4u);
    EXPECT_STREQ(a.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010))->GetAsciiString(),
                 "Doe^John");

    CDicomTag clNew(0x0008, 0x0020, "19991231");
    // The tag is already present, so its value is replaced and the count stays at 4, unlike
    // InsertTag, which kept the duplicate name above.
    EXPECT_TRUE(a.AddTag(&clNew));
    EXPECT_EQ(a.GetTagCount(), 4u);
    EXPECT_STREQ(a.GetTag(0ul)->GetAsciiString(), "19991231");
    EXPECT_FALSE(a.AddTag(nullptr));
    CDicomTag* lpNull = nullptr;
    EXPECT_FALSE(a.InsertTag(lpNull, true));
}

TEST(CTagArray, SizesInBothVRModes)
{
    CTagArray a;
    CDicomTag pn(0x0010, 0x0010, "Doe^John^A");
    ASSERT_EQ(pn.GetDataSize(), 10u);
    // A short explicit header is 8 bytes (tag 4, VR 2, length 2), plus 10 of text.
    EXPECT_EQ(a.CalculateTagSize(&pn), 18u);
    CDicomTag ob(0x0009, 0x0010);
    ob.SetVR(CStringA("OB"));
    unsigned char* p = static_cast<unsigned char*>(malloc(4));
    memset(p, 1, 4);
    ob.SetData(0, 4, p);
    // OB takes the long explicit header of 12 bytes, with two reserved bytes and a 4-byte length,
    // so 12 + 4 = 16.
    EXPECT_EQ(a.CalculateTagSize(&ob), 16u);

    for (unsigned int seqLen : {0u, 0xFFFFFFFFu})
    {
        CDicomTag* lpSeq = Sequence(0x0008, 0x1140, seqLen);
        CDicomTag* lpItem = Item(26);
        lpItem->InsertTag(new CDicomTag(pn, false));
        lpSeq->InsertTag(lpItem);
        a.m_bExplicitVRFile = true;
        // Sequence header 12, item header 8 and the name's 18 make 38; an undefined length adds an
        // 8-byte delimiter, giving 46. The contents are measured, so neither the 0 declared on the
        // sequence nor the 26 on the item counts.
        EXPECT_EQ(a.CalculateTagSize(lpSeq), seqLen == 0 ? 38u : 46u);
        if (seqLen == 0)
        {
            a.m_bExplicitVRFile = false;
            // An implicit VR header has no VR and no reserved bytes: 8 + 8 + 18 = 34.
            EXPECT_EQ(a.CalculateTagSize(lpSeq), 34u);
        }
        delete lpSeq;
    }

    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR(CStringA("OB"));
    pixel.SetData(0, 0xFFFFFFFF, nullptr);
    pixel.InsertTag(Item(0));
    for (unsigned int n : {100u, 2000u})
    {
        CDicomTag* lpFragment = Item(n);
        lpFragment->SetData(0, n, static_cast<unsigned char*>(calloc(n, 1)));
        pixel.InsertTag(lpFragment);
    }
    a.m_bExplicitVRFile = true;
    // Encapsulated pixel data: header 12, empty first item 8, fragments 108 and 2008, closing
    // delimiter 8. Implicit VR saves 4 bytes, in the outer header alone, as items carry no VR.
    EXPECT_EQ(a.CalculateTagSize(&pixel), 2144u);
    a.m_bExplicitVRFile = false;
    EXPECT_EQ(a.CalculateTagSize(&pixel), 2140u);
}

TEST(CTagArray, GroupLengthsFollowRemovalsAndTheSwitch)
{
    CTagArray a;
    Insert(a, Text(0x0010, 0x0010, "Doe^John")); // 16 bytes encoded
    Insert(a, Text(0x0010, 0x0020, "ID12"));     // 12 bytes encoded
    a.UpdateGroupLengthField(0x0010);
    // 16 + 12: the group length element does not count itself, though it now stands first in the
    // list.
    EXPECT_EQ(GroupLength(a, 0x0010), 28u);
    EXPECT_EQ(a.GetTag(0ul)->GetElement(), 0x0000);

    EXPECT_TRUE(a.RemoveTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0020)));
    // Removal recomputes an existing group length: 28 less the 12 bytes of the ID.
    EXPECT_EQ(GroupLength(a, 0x0010), 16u);
    // Removing the group length itself recomputes nothing.
    EXPECT_TRUE(a.RemoveTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0000)));
    EXPECT_EQ(a.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0000)), nullptr);
    a.UpdateGroupLengthField(0x0010);
    EXPECT_TRUE(a.RemoveTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010)));
    // Taking out the last real element takes the group length with it, so no group is left holding
    // just its length.
    EXPECT_EQ(a.GetTagCount(), 0u);
    EXPECT_FALSE(a.RemoveTag(5ul));

    CTagArray b;
    b.m_bHasGroupLength = false;
    Insert(b, Text(0x0002, 0x0010, "1.2.840.10008.1.2.1"));
    Insert(b, Text(0x0008, 0x0060, "CT"));
    // With the switch off, no length is created, not even for group 0002.
    b.UpdateGroupLengthField(0x0002);
    EXPECT_EQ(b.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0)), nullptr);
    b.SetHasGroupLength(true);
    // The UID has 19 characters and is padded to an even 20, so 8 + 20 = 28; switching on fills in
    // every group present here.
    EXPECT_EQ(GroupLength(b, 0x0002), 28u);
    EXPECT_EQ(GroupLength(b, 0x0008), 10u);
    b.SetHasGroupLength(false);
    b.UpdateGroupLengthField(0x0008);
    EXPECT_EQ(b.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0)), nullptr);
    b.UpdateGroupLengthField(0x0002);
    // Switching off drops the length of group 0008 but leaves the one that group 0002 already has.
    EXPECT_EQ(GroupLength(b, 0x0002), 28u);
}

TEST(CTagArray, TransferSyntaxSetsTheFlags)
{
    // Compressed syntaxes are explicit little endian, and an unknown UID is treated as implicit
    // little endian.
    struct Case
    {
        const char* uid;
        bool bExplicit;
        bool bLittle;
    } cases[] = {
        {"1.2.840.10008.1.2", false, true},   {"1.2.840.10008.1.2.1", true, true},
        {"1.2.840.10008.1.2.2", true, false}, {"1.2.840.10008.1.2.4.50", true, true},
        {"1.2.3.4.5", false, true},
    };
    // Without (0002,0010) the getter answers the implicit UID while the explicit flag stays true,
    // so neither can be derived from the other.
    CTagArray none;
    EXPECT_STREQ(none.GetTransferSyntax(), "1.2.840.10008.1.2");
    none.UpdateTransferSyntax();
    EXPECT_TRUE(none.m_bExplicitVRFile);
    for (const Case& c : cases)
    {
        CTagArray a;
        Insert(a, Text(0x0002, 0x0010, c.uid));
        a.UpdateTransferSyntax();
        EXPECT_EQ(a.m_bExplicitVRFile, c.bExplicit) << c.uid;
        EXPECT_EQ(a.m_bLittleEndianFile, c.bLittle) << c.uid;
    }
}

TEST(CTagArray, TransferSyntaxPredicates)
{
    // The trailing space of the first UID is padding and must not spoil the match. IsJPEG and
    // IsJPEGLossless exclude each other, and an unknown UID satisfies none of the four.
    struct Case
    {
        const char* uid;
        bool bUncompressed;
        bool bJPEG;
        bool bJPEGLossless;
        bool bMPEG;
    } cases[] = {
        {"1.2.840.10008.1.2.4.70 ", false, false, true, false}, {"1.2.840.10008.1.2.4.59", false, true, false, false},
        {"1.2.840.10008.1.2.4.100", false, false, false, true}, {"1.2.840.10008.1.2.1", true, false, false, false},
        {"1.2.840.10008.1.2.1.99", true, false, false, false},  {"1.2.3.4", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        CTagArray a;
        Insert(a, Text(0x0002, 0x0010, c.uid));
        EXPECT_EQ(a.IsUncompressed(), c.bUncompressed) << c.uid;
        EXPECT_EQ(a.IsJPEG(), c.bJPEG) << c.uid;
        EXPECT_EQ(a.IsJPEGLossless(), c.bJPEGLossless) << c.uid;
        EXPECT_EQ(a.IsMPEG(), c.bMPEG) << c.uid;
    }
    CTagArray none;
    EXPECT_TRUE(none.IsUncompressed());
}

TEST(CTagArray, AttributeGetters)
{
    CTagArray a;
    Insert(a, Text(0x0002, 0x0002, "1.2.840.10008.5.1.4.1.1.2"));
    Insert(a, Text(0x0008, 0x0021, "20200202"));
    Insert(a, Text(0x0008, 0x0060, "DX"));
    Insert(a, Text(0x0010, 0x0040, "M"));
    std::string longText(300, 'x');
    Insert(a, Text(0x0032, 0x4000, longText.c_str()));
    EXPECT_STREQ(a.GetSOPClassUID(), "1.2.840.10008.5.1.4.1.1.2");
    // The list has no (0008,0022); the date comes from (0008,0021).
    EXPECT_STREQ(a.GetAcquisitionDate(), "20200202");
    EXPECT_STREQ(a.GetPatientSex(), "M");
    EXPECT_STREQ(a.GetPatientName(), "");
    // Long values come out whole, never as a placeholder.
    EXPECT_EQ(std::string(a.GetStudyComments()), longText);

    CTagArray male;
    Insert(male, Text(0x0010, 0x0040, "MALE"));
    // The value is compared whole, not by its first letter, so "MALE" ends up as "O".
    EXPECT_STREQ(male.GetPatientSex(), "O");

    Insert(a, Text(0x0018, 0x1114, "2"));
    Insert(a, Text(0x0018, 0x1164, "0.1\\0.2"));
    double x = 0, y = 0;
    // With no (0028,0030), the spacing is the detector's divided by the magnification of 2. The
    // first value is the row spacing and goes to y: x = 0.2 / 2 and y = 0.1 / 2.
    EXPECT_TRUE(a.GetPixelSpacing(0ul, x, y));
    EXPECT_DOUBLE_EQ(x, 0.1);
    EXPECT_DOUBLE_EQ(y, 0.05);

    struct Spacing
    {
        const char* text;
        double x, y;
        bool ok;
    } spacings[] = {{"0\\0.5", 0.5, 0, false}, {"20000", 0, 0, false}, {"0.5\\0.25", 0.25, 0.5, true}};
    for (const Spacing& s : spacings)
    {
        CDicomTag t(0x0028, 0x0030, s.text);
        CTagArray b;
        // Starting from -1 shows that both outputs are written even when the call fails: "0\0.5"
        // leaves 0.5 and 0.
        double sx = -1, sy = -1;
        EXPECT_EQ(b.GetPixelSpacing(&t, sx, sy), s.ok) << s.text;
        EXPECT_DOUBLE_EQ(sx, s.x) << s.text;
        EXPECT_DOUBLE_EQ(sy, s.y) << s.text;
    }
}

TEST(CTagArray, PhotometricPredicates)
{
    // Without (0028,0004) the answer is drawn from the samples per pixel and the bits allocated.
    CTagArray rgb;
    rgb.m_nSamplesPerPixel = 3;
    EXPECT_TRUE(rgb.IsRGBColor());
    EXPECT_FALSE(rgb.IsHSVColor());
    CTagArray mono;
    mono.m_nSamplesPerPixel = 1;
    mono.m_nBitsAllocated = 16;
    EXPECT_TRUE(mono.IsMonochrome2());
    CTagArray lower;
    Insert(lower, Text(0x0028, 0x0004, "palette color"));
    // The photometric name is matched with regard to case.
    EXPECT_FALSE(lower.IsPaletteColor());
}

namespace
{

// The first element of the tag in the list's order, found by walking it (what a look-up must
// answer whatever it knows of the order).
CDicomTag* Walked(CTagArray& a, unsigned short g, unsigned short e)
{
    for (CDicomTag* lpTag : a)
        if (lpTag->GetGroup() == g && lpTag->GetElement() == e)
            return lpTag;
    return nullptr;
}

// A header's worth of elements in tag order: 230 of groups 0008 to 0045, odd elements only, so
// that the even ones between them are absent.
void FillHeader(CTagArray& a)
{
    // Twenty elements to a group, in even groups: i = 229 gives (001E,1013), the last one.
    for (unsigned i = 0; i < 230; i++)
        Insert(a, Text(static_cast<unsigned short>(0x0008 + 2 * (i / 20)),
                       static_cast<unsigned short>(0x1001 + 2 * (i % 20)), "value"));
}

// Every element of the list and the absent tags between them, looked up; true when each
// answer is the walk's.
::testing::AssertionResult LooksUpAsAWalk(CTagArray& a)
{
    for (unsigned g = 0x0006; g <= 0x0048; g++)
        for (unsigned e = 0x1000; e <= 0x1030; e++)
        {
            const auto gg = static_cast<unsigned short>(g), ee = static_cast<unsigned short>(e);
            // Pointers are compared, so among repeated tags the first in the list must be found,
            // not just an equal one.
            if (a.GetTag(gg, ee) != Walked(a, gg, ee))
                return ::testing::AssertionFailure() << "(" << std::hex << g << "," << e << ")";
        }
    return ::testing::AssertionSuccess();
}

} // namespace

// A look-up in a data set of a header's size examines a few elements, not half the list: the
// list is in tag order, and that is known after the first look-up.
TEST(CTagArray, ALookUpInAHeaderExaminesAFewElements)
{
    CTagArray a;
    FillHeader(a);
    ASSERT_EQ(a.GetTagCount(), 230u);
    ASSERT_TRUE(LooksUpAsAWalk(a));
    // The counter is static and keeps running, so the cost is a difference. It is read after the
    // check above, which leaves the learning of the order out of the figure.
    const unsigned long nBefore = CTagArray::LookupSteps();
    unsigned long nLookups = 0;
    for (unsigned long i = 0; i < a.GetTagCount(); i++, nLookups++)
        ASSERT_EQ(a.GetTag(a[i]->GetGroup(), a[i]->GetElement()), a[i]);
    // Group 0020 lies past the last group of the header, so these 24 look-ups find nothing.
    for (unsigned short e = 0x1000; e < 0x1030; e += 2, nLookups++)
        ASSERT_EQ(a.GetTag(static_cast<unsigned short>(0x0020), e), nullptr);
    const double dSteps = static_cast<double>(CTagArray::LookupSteps() - nBefore) / static_cast<double>(nLookups);
    // Halving 230 takes 8 steps; a walk takes 115 on average for the present ones, 230 for the absent.
    EXPECT_LE(dSteps, 10.0);
}

// Changes made to the list directly, bypassing the data set's calls, are seen by the next
// look-up: each answers as the walk does.
TEST(CTagArray, LookUpsAfterTheListIsChangedDirectlyAnswerAsAWalk)
{
    struct Case
    {
        const char* name;
        void (*change)(CTagArray& a);
    };
    // Inserting or erasing needs no further call, but a change that leaves the number of elements
    // as it was, such as a swap or a renumbering, must be followed by TagsChanged().
    const Case cases[] = {
        {"an element appended out of order", [](CTagArray& a) { a.push_back(Text(0x0007, 0x1001, "early")); }},
        {"an element put first", [](CTagArray& a) { a.insert(a.begin(), Text(0x0030, 0x1001, "late")); }},
        {"a duplicate put first", [](CTagArray& a) { a.insert(a.begin(), Text(0x0010, 0x1005, "again")); }},
        {"an element taken out",
         [](CTagArray& a)
         {
             // The list holds plain pointers, so erasing one does not free its element.
             delete a[100];
             a.erase(a.begin() + 100);
         }},
        {"two elements swapped in place",
         [](CTagArray& a)
         {
             std::swap(a[10], a[200]);
             a.TagsChanged();
         }},
        {"an element's numbers changed in place",
         [](CTagArray& a)
         {
             // Element 50 was (000C,1015); it now carries a late tag in the middle of the list.
             a[50]->Create(0x0045, 0x1001);
             a.TagsChanged();
         }},
        {"elements in file order with a repeated tag, as the file checker keeps them",
         [](CTagArray& a)
         {
             // Passing false appends in file order. Both tags already exist in the header, so
             // look-ups must go on answering with the earlier elements.
             CDicomTag* lpTag = Text(0x0008, 0x1003, "repeated");
             ASSERT_TRUE(a.InsertTag(lpTag, false));
             lpTag = Text(0x0008, 0x1001, "before");
             ASSERT_TRUE(a.InsertTag(lpTag, false));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTagArray a;
        FillHeader(a);
        // What the first look-ups learn of the order is then out of date.
        ASSERT_TRUE(LooksUpAsAWalk(a));
        c.change(a);
        EXPECT_TRUE(LooksUpAsAWalk(a));
        // And once more, with what the look-ups after the change learnt.
        EXPECT_TRUE(LooksUpAsAWalk(a));
    }
}
