/*
 * Drives CPixelModule with hand-built header elements and reads back what it derives: rescale,
 * pixel ratios, compression name, palettes, range VRs and the frame count. Whole headers are
 * gathered in a List and passed in one call, while single elements are built on the stack and fed
 * through the update methods. The module keeps state between calls, so table-driven tests make a
 * new one for each case, and a few tests depend on the order in which it is fed.
 */
#include "dicom/CPixelModule.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct List
{
    // Owned here and deleted by the destructor, so a List must outlive each use of its tags and
    // must not be copied.
    std::vector<CDicomTag*> tags;
    ~List()
    {
        for (CDicomTag* t : tags)
            delete t;
    }
    void Text(unsigned short g, unsigned short e, const char* text) { tags.push_back(new CDicomTag(g, e, text)); }
    void US(unsigned short g, unsigned short e, uint16_t v)
    {
        // The value goes in as two bytes in host order; this constructor takes no VR, so it is set
        // afterwards.
        tags.push_back(new CDicomTag(g, e, 2, reinterpret_cast<unsigned char*>(&v)));
        tags.back()->SetVR(CStringA("US"));
    }
    void Bytes(unsigned short g, unsigned short e, const std::vector<unsigned char>& b, const char* vr)
    {
        tags.push_back(new CDicomTag(g, e, static_cast<unsigned int>(b.size()), b.data()));
        tags.back()->SetVR(CStringA(vr));
    }
};

// Three 16-bit values: the entry count, the first mapped value (left 0) and the bits per entry at
// byte offset 4.
std::vector<unsigned char> Descriptor(uint16_t entries, uint16_t bits)
{
    std::vector<unsigned char> d(6, 0);
    memcpy(d.data(), &entries, 2);
    memcpy(d.data() + 4, &bits, 2);
    return d;
}

} // namespace

TEST(CPixelModule, SingleFrameRescaleNeedsASecondWindowPass)
{
    List l;
    l.US(0x0028, 0x0010, 512);
    l.Text(0x0028, 0x1052, "-1024");
    l.Text(0x0028, 0x1053, "1");
    CPixelModule m;
    m.SetPixelModule(l.tags);
    EXPECT_EQ(m.m_nFrameCount, 1u);
    EXPECT_DOUBLE_EQ(m.GetRescaleSlope(0), 1.0);
    EXPECT_FALSE(m.HasRescale(0));
    // The first pass leaves the intercept unapplied; only this second pass over the same list
    // makes HasRescale true.
    m.UpdateWindowModule(l.tags);
    EXPECT_TRUE(m.HasRescale(0));
    EXPECT_DOUBLE_EQ(m.GetRescaleIntercept(0), -1024.0);
    EXPECT_STREQ(m.m_szCompression, "NONE");
}

TEST(CPixelModule, ZeroSlopeReadsAsOne)
{
    List l;
    l.Text(0x0028, 0x1053, "0");
    CPixelModule m;
    EXPECT_DOUBLE_EQ(m.GetRescaleSlopeFromHeader(l.tags, 0), 1.0);
}

TEST(CPixelModule, Ratios)
{
    // "0.5\0.25" gives 0.5 / 0.25 = 2. A ratio stays 0 when the second value is missing, when it
    // is 0.01 against 0.5, or when a slash stands in for the backslash separator.
    struct Case
    {
        unsigned short e;
        const char* text;
        double expected;
    } cases[] = {
        {0x0030, "0.5\\0.25", 2.0}, {0x0030, "0.5\\0.01", 0.0},  {0x0030, "0.5", 0.0},
        {0x0034, "4/3", 0.0},       {0x0034, "4\\3", 4.0 / 3.0},
    };
    for (const Case& c : cases)
    {
        CDicomTag t(0x0028, c.e, c.text);
        CPixelModule m;
        m.UpdatePixelModule(&t);
        EXPECT_DOUBLE_EQ(c.e == 0x0030 ? m.m_dNRPixelRatio : m.m_dAspectRatio, c.expected) << c.text;
    }
}

TEST(CPixelModule, CompressionNames)
{
    // An unlisted UID still succeeds, under the name UNKNOWN; the call fails just for the element
    // without a value below.
    struct Case
    {
        const char* uid;
        const char* name;
        bool result;
    } cases[] = {
        {"1.2.840.10008.1.2.4.70", "JPEG Lossless", true},
        {"1.2.840.10008.1.2.1.99", "NONE", true},
        {"1.2.3.4", "UNKNOWN", true},
        {"1.2.840.10008.1.2.4.91", "JPEG2000 Lossy", true},
        {"1.2.840.10008.1.2.4.59", "JPEG", true},
    };
    for (const Case& c : cases)
    {
        CDicomTag t(0x0002, 0x0010, c.uid);
        CPixelModule m;
        EXPECT_EQ(m.UpdateTransferSyntaxModule(&t), c.result);
        EXPECT_STREQ(m.m_szCompression, c.name);
    }
    CDicomTag empty(0x0002, 0x0010);
    CPixelModule m;
    EXPECT_FALSE(m.UpdateTransferSyntaxModule(&empty));
    EXPECT_STREQ(m.m_szCompression, "UNKNOWN");
}

TEST(CPixelModule, Palettes)
{
    // The bit count follows the data size, not the descriptor's 16: 512 / 256 is 2 bytes an entry,
    // 256 / 256 is 1, and 1024 / 256 is 4, which is refused though 32 is still recorded. An entry
    // count of 0 means 65536.
    struct Case
    {
        uint16_t entries, bits;
        size_t dataSize;
        bool ok;
        int32_t expectEntries;
        int16_t expectBits;
    } cases[] = {
        {256, 16, 512, true, 256, 16},
        {256, 16, 256, true, 256, 8},
        {256, 16, 1024, false, 256, 32},
        {0, 16, 131072, true, 65536, 16},
    };
    for (const Case& c : cases)
    {
        List l;
        for (unsigned short e : {0x1101, 0x1102, 0x1103})
            l.Bytes(0x0028, e, Descriptor(c.entries, c.bits), "US");
        std::vector<unsigned char> data(c.dataSize);
        // Little-endian 16-bit entries with the index in the low byte: bytes 10 and 11 are 5 and
        // 0, so entry 5 reads 5.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<unsigned char>(i % 2 == 0 ? i / 2 : 0);
        for (unsigned short e : {0x1201, 0x1202, 0x1203})
            l.Bytes(0x0028, e, data, "OW");
        CPixelModule m;
        EXPECT_EQ(m.FillPalettes(l.tags), c.ok) << c.dataSize;
        EXPECT_EQ(m.m_nRedPaletteSize, c.expectEntries) << c.dataSize;
        EXPECT_EQ(m.m_nRedPaletteBitCount, c.expectBits) << c.dataSize;
        if (c.ok && c.expectBits == 16)
        {
            // All high bytes zero: the low bytes make the 8-bit table.
            unsigned char* lpRed = m.GetRedPalette();
            ASSERT_NE(lpRed, nullptr);
            EXPECT_EQ(lpRed[5], 5);
            // The table comes from malloc, and the caller frees it.
            free(lpRed);
        }
    }
}

TEST(CPixelModule, PixelRepresentationTurnsRangeVRs)
{
    CDicomTag rep(0x0028, 0x0103, 2, reinterpret_cast<const unsigned char*>("\x01\x00"));
    rep.SetVR(CStringA("US"));
    CDicomTag smallest(0x0028, 0x0106, 2, reinterpret_cast<const unsigned char*>("\x00\x00"));
    smallest.SetVR(CStringA("US"));
    CPixelModule m;
    // The representation (1, signed) has to be fed first: the module remembers it and then
    // rewrites the VR of the later element itself.
    m.UpdatePixelModule(&rep);
    m.UpdatePixelModule(&smallest);
    EXPECT_STREQ(smallest.GetVR(), "SS");
}

TEST(CPixelModule, HugeFrameCountDoesNotExhaustMemory)
{
    List l;
    l.US(0x0028, 0x0010, 1);
    l.Text(0x0028, 0x0008, "2147483647");
    CPixelModule m;
    m.SetPixelModule(l.tags);
    // The count is reported as stated, but the per-frame windows stop at 1048576 entries, so a
    // frame number below m_nFrameCount does not prove that m_vDataWindow has an entry for it.
    EXPECT_EQ(m.m_nFrameCount, 2147483647u);
    EXPECT_LE(m.m_vDataWindow.size(), 1u << 20);
}
