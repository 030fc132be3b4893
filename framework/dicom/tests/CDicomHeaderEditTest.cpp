// Element and item editing, character-set changes and DICOMDIR offsets.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include "CDicomHeaderTestTools.h"
#include "core/FileEncryption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace dicomtest;

namespace
{

// The tag is a local that dies on return, so every caller relies on AddTag storing its own copy.
// ReplaceTag is the opposite case: it is handed heap tags and keeps that very pointer, as
// ElementEditing checks.
void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

// The size is passed explicitly, so padding and any embedded NUL take part in the comparison. An
// 11-byte Latin-1 name therefore has to be expected with its trailing space, 12 bytes in all.
std::string Bytes(CDicomTag* lpTag)
{
    return std::string(reinterpret_cast<const char*>(lpTag->GetData()), lpTag->GetDataSize());
}

// Returns a heap sequence of undefined length holding one empty item, also of undefined length.
// InsertTag takes over the item; the sequence belongs to the caller until it goes to ReplaceTag.
CDicomTag* SequenceWithItem(unsigned short g, unsigned short e)
{
    CDicomTag* lpSeq = new CDicomTag(g, e);
    lpSeq->SetVR(CStringA("SQ"));
    lpSeq->SetData(0, 0xFFFFFFFF, nullptr);
    CDicomTag* lpItem = new CDicomTag(0xFFFE, 0xE000);
    lpItem->SetData(0, 0xFFFFFFFF, nullptr);
    lpSeq->InsertTag(lpItem);
    return lpSeq;
}

} // namespace

// Adding (0008,0005) to a header that already declares a character set converts the stored text as
// well as the declaration. The change is all or nothing, and ModifyWrongCodePageTag is the
// separate route for text whose bytes are right but whose declaration is not.
TEST(CDicomHeaderEdit, CharacterSetChangeTranscodes)
{
    CDicomHeader h;
    AddText(h, 0x0008, 0x0005, "ISO_IR 100");
    AddText(h, 0x0010, 0x0010, "M\xFCller^J\xF6rg");
    // Plain ASCII is encoded the same way in both character sets, so this value must come out of
    // the conversion with exactly its 300 bytes.
    std::string longText(300, 'a');
    AddText(h, 0x0010, 0x4000, longText.c_str());
    h.ReplaceTag(SequenceWithItem(0x0008, 0x1140));
    CDicomTag* lpSeq = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1140));
    CDicomTag pn(0x0010, 0x0010, "Gr\xFC\xDF");
    // The nested name goes in with its own character set named, so the later change has to reach
    // into sequence items too. Its 4 Latin-1 bytes become 6 in UTF-8, as both non-ASCII letters
    // double.
    h.AddSQTag(lpSeq, 0, &pn, CStringA("ISO_IR 100"));

    CDicomTag utf8(0x0008, 0x0005, "ISO_IR 192");
    EXPECT_TRUE(h.AddTag(&utf8));
    // Each of the two umlauts grows from one byte to two, so the 11 characters take 13 bytes and
    // one space brings the value back to an even 14.
    EXPECT_EQ(Bytes(h.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010))),
              "M\xC3\xBCller^J\xC3\xB6rg ");
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x4000))->GetDataSize(), 300u);
    EXPECT_EQ(Bytes(h.GetSQTag(lpSeq, 0, 0x0010, 0x0010)), "Gr\xC3\xBC\xC3\x9F");

    // Back to Latin-1 works; a character Latin-1 lacks refuses the whole change.
    CDicomTag latin(0x0008, 0x0005, "ISO_IR 100");
    EXPECT_TRUE(h.AddTag(&latin));
    EXPECT_EQ(Bytes(h.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010))),
              "M\xFCller^J\xF6rg ");
    CDicomHeader greek;
    AddText(greek, 0x0008, 0x0005, "ISO_IR 192");
    AddText(greek, 0x0010, 0x0010, "\xCE\xB1\xCE\xB2");
    CDicomTag toLatin(0x0008, 0x0005, "ISO_IR 100");
    EXPECT_FALSE(greek.AddTag(&toLatin));
    // After a refusal both the declaration and the bytes must be as before; a half-done change
    // would leave text that its declared character set cannot read.
    EXPECT_STREQ(greek.GetCodePageString(), "ISO_IR 192");
    EXPECT_EQ(Bytes(greek.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010))),
              "\xCE\xB1\xCE\xB2");

    // Only the declaration changes here.
    CDicomHeader wrong;
    AddText(wrong, 0x0008, 0x0008, "ORIGINAL");
    // These bytes are already UTF-8, though the header declares nothing. Converting them as if
    // they were Latin-1 would encode the umlaut twice, hence the check below that they stay as
    // they are.
    AddText(wrong, 0x0010, 0x0010, "M\xC3\xBCller ");
    CDicomTag declared(0x0008, 0x0005, "ISO_IR 192");
    EXPECT_TRUE(wrong.ModifyWrongCodePageTag(&declared));
    EXPECT_EQ(wrong.GetTag(1ul)->GetElement(), 0x0005);
    EXPECT_EQ(Bytes(wrong.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010))),
              "M\xC3\xBCller ");
    // Only (0008,0005) is accepted by this method, so a neighbouring element is turned down.
    CDicomTag other(0x0008, 0x0006, "X");
    EXPECT_FALSE(wrong.ModifyWrongCodePageTag(&other));
}

TEST(CDicomHeaderEdit, ElementEditing)
{
    CDicomHeader h;
    // With the flag off, an index counts just the elements added here, which is what makes index 1
    // below the middle one of three.
    h.m_bHasGroupLength = false;
    AddText(h, 0x0008, 0x0010, "A");
    AddText(h, 0x0008, 0x0030, "120000");
    CDicomTag mid(0x0008, 0x0020, "20240101");
    // The header holds elements 0x0010 and 0x0030 of the group, so 0x0020 must be slotted in
    // between them rather than appended.
    EXPECT_TRUE(h.AddDICOMDIRTag(&mid));
    EXPECT_EQ(h.GetTag(1ul)->GetElement(), 0x0020);
    EXPECT_FALSE(h.RemoveTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0010)));
    // The value type has to suit the element: a number is refused for a text element.
    EXPECT_FALSE(h.ModifyValue(0x0008, 0x0010, static_cast<short>(3)));

    uint32_t v = 7;
    CDicomTag ul(0x0004, 0x0002, 4, reinterpret_cast<unsigned char*>(&v));
    ul.SetVR(CStringA("UL"));
    h.AddDICOMDIRTag(&ul);
    EXPECT_FALSE(h.ModifyValue(0x0004, 0x0002, 9u));
    uint16_t us = 1;
    CDicomTag rows(0x0028, 0x0010, 2, reinterpret_cast<unsigned char*>(&us));
    rows.SetVR(CStringA("US"));
    h.AddDICOMDIRTag(&rows);
    // The argument's C++ type picks the overload, and that has to agree with the VR: US refuses a
    // signed short and takes an unsigned one. The casts matter, since a bare 2 is an int.
    EXPECT_FALSE(h.ModifyValue(0x0028, 0x0010, static_cast<short>(2)));
    EXPECT_TRUE(h.ModifyValue(0x0028, 0x0010, static_cast<unsigned short>(512)));
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0010))->GetIntegerValue(),
              512);
    EXPECT_TRUE(h.ModifyValue(0x0008, 0x0010, "BB", 2));
    EXPECT_FALSE(h.ModifyValue(0x0008, 0x0099, "BB", 2));

    // No delete follows, because the header takes over this object and hands back the same pointer
    // on lookup. The earlier element with this tag is no longer what GetTag finds.
    CDicomTag* lpNew = new CDicomTag(0x0008, 0x0010, "CCCC");
    EXPECT_TRUE(h.ReplaceTag(lpNew));
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0010)), lpNew);
}

TEST(CDicomHeaderEdit, RecordElementsNeverKeepTheirSourceParent)
{
    // Records are filled from the items of a DICOMDIR that is freed afterwards; a group
    // length with no later element of its group takes an early return.
    struct Case
    {
        unsigned short nGroup, nElement;
    } cases[] = {{0x0009, 0x0000}, {0x0010, 0x0010}};
    for (const Case& c : cases)
    {
        CDicomHeader h;
        auto lpItem = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        uint32_t nValue = 0;
        auto lpElement =
            std::make_unique<CDicomTag>(c.nGroup, c.nElement, 4, reinterpret_cast<const unsigned char*>(&nValue));
        lpElement->SetVR(CStringA(c.nElement == 0 ? "UL" : "PN"));
        // The item owns the element from here on, hence release(): leaving it in the unique_ptr as
        // well would free it twice.
        ASSERT_TRUE(lpItem->InsertTag(lpElement.release()));
        ASSERT_TRUE(h.AddDICOMDIRTag(lpItem->GetSQTag(0)));
        // Frees the item along with its element. Had the header kept the source pointer instead of
        // its own element, the lookups below would read freed memory.
        lpItem.reset();
        CDicomTag* lpHeld = h.GetTag(c.nGroup, c.nElement);
        ASSERT_NE(lpHeld, nullptr);
        EXPECT_EQ(lpHeld->GetParentTag(), nullptr);
        CDicomTag copy;
        // The held element must still serve as the source of a copy once the record it came from
        // is gone.
        EXPECT_TRUE(copy.Modify(lpHeld, false));
    }
}

TEST(CDicomHeaderEdit, SequenceItems)
{
    CDicomHeader h;
    h.ReplaceTag(SequenceWithItem(0x0008, 0x1140));
    CDicomTag* lpSeq = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1140));
    // An empty item answers for itself and can be removed by its own tag.
    EXPECT_EQ(h.GetSQTag(lpSeq, 0, 0xFFFE, 0xE000), lpSeq->GetSQTag(0ul));
    CDicomTag a(0x0008, 0x1155, "1.2.3");
    CDicomTag b(0x0008, 0x1150, "1.2");
    // The two elements go in out of order, 0x1155 before 0x1150, and a second 0x1155 follows. The
    // item must end up sorted and with two elements, since the later value replaces the earlier
    // one instead of joining it.
    h.AddSQTag(lpSeq, 0, &a, CStringA());
    h.AddSQTag(lpSeq, 0, &b, CStringA());
    CDicomTag a2(0x0008, 0x1155, "1.2.3.4");
    h.AddSQTag(lpSeq, 0, &a2, CStringA());
    CDicomTag* lpItem = lpSeq->GetSQTag(0ul);
    ASSERT_EQ(lpItem->GetSQTagCount(), 2u);
    EXPECT_EQ(lpItem->GetSQTag(0ul)->GetElement(), 0x1150);
    EXPECT_STREQ(lpItem->GetSQTag(1ul)->GetAsciiString(), "1.2.3.4");
    // The stored element has to point to the item that now holds it, not to whatever the local tag
    // had as parent.
    EXPECT_EQ(lpItem->GetSQTag(1ul)->GetParentTag(), lpItem);
    h.RemoveSQTag(lpSeq, 0, 0x0008, 0x1150, CStringA());
    EXPECT_EQ(lpItem->GetSQTagCount(), 1u);
    h.RemoveSQTag(lpSeq, 0, 0x0008, 0x1155, CStringA());
    // Naming the item's own tag removes the item itself, so lpItem must not be used after this
    // call.
    h.RemoveSQTag(lpSeq, 0, 0xFFFE, 0xE000, CStringA());
    EXPECT_EQ(lpSeq->GetSQTagCount(), 0u);
    // The sequence is empty by now and index 3 is out of range. Nothing is asserted, as the call
    // just has to return without touching an item that does not exist.
    h.RemoveSQTag(lpSeq, 3, 0x0008, 0x1150, CStringA());
}

// Builds a flat list of directory records with zeroed offsets, lets ValidateDICOMDIROffsets fill
// them in, and then checks each offset against the bytes of the written file.
TEST(CDicomHeaderEdit, DICOMDIROffsetsReadByDcmtk)
{
    // The hierarchy is given by order alone: each record is the child of the one before it, except
    // the last image, which is a sibling of the first.
    const char* types[] = {"PATIENT", "STUDY", "SERIES", "IMAGE", "IMAGE"};
    CDicomHeader h;
    h.m_bHasGroupLength = false;
    AddText(h, 0x0002, 0x0002, "1.2.840.10008.1.3.10");
    AddText(h, 0x0002, 0x0003, "1.2.3.4.99");
    AddText(h, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    unsigned char zero[4] = {0, 0, 0, 0};
    // The offset elements must exist at their full four bytes beforehand. An item takes over the
    // tag it is given, while AddTag copies, so the top-level branch has to delete its own.
    auto addUL = [&](CDicomTag* lpParent, unsigned short e)
    {
        CDicomTag* t = new CDicomTag(0x0004, e, 4, zero);
        t->SetVR(CStringA("UL"));
        if (lpParent != nullptr)
            lpParent->InsertTag(t);
        else
        {
            h.AddTag(t);
            delete t;
        }
    };
    addUL(nullptr, 0x1200);
    addUL(nullptr, 0x1202);
    uint16_t flag = 0;
    CDicomTag consistency(0x0004, 0x1212, 2, reinterpret_cast<unsigned char*>(&flag));
    consistency.SetVR(CStringA("US"));
    h.AddTag(&consistency);
    CDicomTag* lpRecords = new CDicomTag(0x0004, 0x1220);
    lpRecords->SetVR(CStringA("SQ"));
    lpRecords->SetData(0, 0xFFFFFFFF, nullptr);
    for (const char* type : types)
    {
        CDicomTag* lpItem = new CDicomTag(0xFFFE, 0xE000);
        lpItem->SetData(0, 0xFFFFFFFF, nullptr);
        addUL(lpItem, 0x1400);
        CDicomTag* lpInUse = new CDicomTag(0x0004, 0x1410, 2, reinterpret_cast<unsigned char*>(&flag));
        lpInUse->SetVR(CStringA("US"));
        lpItem->InsertTag(lpInUse);
        addUL(lpItem, 0x1420);
        lpItem->InsertTag(new CDicomTag(0x0004, 0x1430, type));
        lpRecords->InsertTag(lpItem);
    }
    // The header keeps this pointer, so reading through lpRecords later shows the offsets the
    // header itself holds.
    h.ReplaceTag(lpRecords);
    // Offsets count from the start of the file, so the preamble and meta group have to be in place
    // before they are computed. Any change of size between the computation and the write would
    // shift the items away from them.
    h.ConvertToPart10();
    h.ValidateDICOMDIROffsets();
    TempDir dir;
    std::string path = dir / "DICOMDIR";
    ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));

    auto offset = [](CDicomTag* t)
    {
        uint32_t v = 0;
        memcpy(&v, t->GetData(), 4);
        return v;
    };
    std::vector<unsigned char> file = ReadBytes(path);
    // An item starts with tag FFFE,E000, which is FE FF 00 E0 in little endian. The bounds test
    // comes first so that a wild offset fails the check instead of reading past the buffer.
    auto isItemAt = [&file](uint32_t off)
    {
        return off + 4 <= file.size() && file[off] == 0xFE && file[off + 1] == 0xFF && file[off + 2] == 0x00 &&
               file[off + 3] == 0xE0;
    };
    auto link = [&](unsigned long i, unsigned short e)
    { return offset(lpRecords->GetSQTag(i)->GetSQTag(static_cast<unsigned short>(0x0004), e)); };
    uint32_t first = offset(h.GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1200)));
    EXPECT_TRUE(isItemAt(first));
    // There is one root record, the patient, so the first and last root offsets coincide.
    EXPECT_EQ(offset(h.GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1202))), first);
    // Zero means no further record on the same level. Only record 3, the first image, has a
    // sibling, and that is record 4.
    for (unsigned long i : {0ul, 1ul, 2ul, 4ul})
        EXPECT_EQ(link(i, 0x1400), 0u) << i;
    EXPECT_TRUE(isItemAt(link(3, 0x1400)));
    for (unsigned long i : {0ul, 1ul, 2ul})
    {
        EXPECT_TRUE(isItemAt(link(i, 0x1420))) << i;
        // Children are stored after their parents, so the offsets must climb: record 0 points past
        // the first record, record 1 past the place record 0 points to, and so on.
        EXPECT_GT(link(i, 0x1420), i == 0 ? first : link(i - 1, 0x1420)) << i;
    }
    EXPECT_GT(link(3, 0x1400), link(2, 0x1420));
    EXPECT_EQ(link(3, 0x1420), 0u);
    EXPECT_EQ(link(4, 0x1420), 0u);
    std::string log;
    EXPECT_EQ(RunTool({Tool("dcmdump"), "-E", "-q", path}, &log), 0) << log;
}

TEST(CDicomHeaderEdit, ProtectedDICOMDIRNeedsItsPassword)
{
    TempDir dir;
    std::string plainPath = dir / "plain";
    {
        CDicomHeader h;
        AddText(h, 0x0004, 0x1130, "FILESET");
        unsigned char zero[4] = {0, 0, 0, 0};
        for (unsigned short e : {0x1200, 0x1202})
        {
            CDicomTag t(0x0004, e, 4, zero);
            t.SetVR(CStringA("UL"));
            h.AddTag(&t);
        }
        CDicomTag* lpRecords = new CDicomTag(0x0004, 0x1220);
        lpRecords->SetVR(CStringA("SQ"));
        lpRecords->SetData(0, 0xFFFFFFFF, nullptr);
        h.ReplaceTag(lpRecords);
        h.ConvertToPart10();
        ASSERT_TRUE(h.WriteFile(CStringA(plainPath.c_str())));
    }
    std::vector<unsigned char> plain = ReadBytes(plainPath);
    unsigned char* container = nullptr;
    unsigned long nContainer = 0;
    // A result above zero means success. The container is allocated by the call and has to be
    // released with free, which is done once its bytes have been copied out for writing.
    ASSERT_GT(EncryptFile(plain.data(), static_cast<unsigned long>(plain.size()), "secret", container, nContainer), 0);
    std::string path = dir / "DICOMDIR";
    WriteBytes(path, std::vector<unsigned char>(container, container + nContainer));
    free(container);
    CDicomHeader h;
    EXPECT_TRUE(h.ReadDICOMDIR(CStringA(path.c_str()), CStringA("secret")));
    EXPECT_EQ(h.GetFileType(), CDicomHeader::FileTypeDicomDir);
    // The same header object is reused after a good read, so each failure must be reported as such
    // and not hidden by what was loaded before. The last read shows that failures do not spoil the
    // object for a plain file.
    EXPECT_FALSE(h.ReadDICOMDIR(CStringA(path.c_str()), CStringA("wrong")));
    EXPECT_FALSE(h.ReadDICOMDIR(CStringA(path.c_str()), CStringA()));
    EXPECT_TRUE(h.ReadDICOMDIR(CStringA(plainPath.c_str()), CStringA()));
}
