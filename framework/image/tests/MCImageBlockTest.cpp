/*
 * Checks the memory block behind an image: where its header, palette and pixels lie, how its kind
 * is recognised, and what constructors and factories do with good, empty and impossible input.
 * Most tests build a small block or image, then compare its sizes, header fields or samples with
 * values worked out by hand. Some write to the header or palette in place and ask again, so they
 * rely on the answers being taken from the block at each call. Factory results go into owning
 * wrappers, while objects on the stack own their block themselves.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

TEST(MCImageBlockTest, InfoSizesAndPixelOffsets)
{
    Block b8(MCImage::Create8BitEmptyImage(1, 1));
    // The 42-byte header, 256 palette entries of 4 bytes and one pixel make 42 + 1024 + 1 = 1067,
    // so the pixels start at 1066.
    EXPECT_EQ(MCImage::GetImageSize(b8.get()), 1067u);
    EXPECT_EQ(MCImage::GetImageBits(b8.get()) - b8.get(), 1066);
    EXPECT_EQ(MCImage::GetPaletteSize(b8.get()), 256u);

    std::vector<short> px(4, 0);
    std::vector<unsigned char> r(4096, 1), g(4096, 2), bl(4096, 3);
    MCImage pal(px.data(), 2u, 2u, false, 4096u, r.data(), g.data(), bl.data());
    // A palette of 4096 entries moves the pixels back: 42 + 4096 * 4 = 16426.
    EXPECT_EQ(pal.GetImageInfoSize(), 16426u);
    EXPECT_EQ(pal.GetImageBits() - pal.GetImage(), 16426);
    EXPECT_EQ(pal.GetFileMode(), 3u);
    EXPECT_EQ(pal.GetImagePalette()[4095].rgbBlue, 3);

    Block b24(MCImage::Create24BitEmptyImage(3, 2));
    // Two rows of 3 * 3 = 9 bytes give 18: rows are packed, not padded to a multiple of four
    // bytes.
    EXPECT_EQ(MCImage::GetImageSize(b24.get()), 42u + 18u);
    EXPECT_EQ(MCImage::GetLineWidth(b24.get()), 9u);
}

TEST(MCImageBlockTest, ColourTestsByKind)
{
    Block gray(MCImage::Create8BitEmptyImage(1, 1));
    EXPECT_FALSE(MCImage::IsColorImage(gray.get()));
    EXPECT_TRUE(MCImage::IsMonoImage(gray.get()));
    // One palette entry that no pixel uses still makes the image colour.
    MCImage::GetImagePalette(gray.get())[200].rgbBlue = 7;
    EXPECT_TRUE(MCImage::IsColorImage(gray.get()));
    EXPECT_TRUE(MCImage::IsPalettedImage(gray.get()));

    unsigned char px[4] = {1, 2, 3, 4};
    // Without a palette the depth alone decides here: 32 bits in mode 0 counts as colour.
    MCImage raw32(px, 1u, 1u, static_cast<unsigned char>(32), false, 0, 0, 0, 0u);
    EXPECT_EQ(raw32.GetFileMode(), 0u);
    EXPECT_TRUE(raw32.IsColorImage());
    EXPECT_FALSE(raw32.IsPalettedImage());

    Block mono32(MCImage::Create32BitMonoEmptyImage(1, 1));
    EXPECT_FALSE(MCImage::IsColorImage(mono32.get()));
    Block g16 = Gray16(1, 1, {5});
    EXPECT_FALSE(MCImage::IsColorImage(g16.get()));
    // Only the mode in the header changes, not the samples, and the same 16-bit block now counts
    // as colour.
    Hdr(g16.get())->nFileMode = 1;
    EXPECT_TRUE(MCImage::IsColorImage(g16.get()));
    EXPECT_TRUE(MCImage::IsPaletteColor(g16.get()));
    EXPECT_FALSE(MCImage::IsColorImage(nullptr));
    EXPECT_FALSE(MCImage::IsMonoImage(nullptr));
}

TEST(MCImageBlockTest, RawBufferConstructorComputesRangeOnlyWhenBothZero)
{
    unsigned char px[4] = {3, 10, 200, 7};
    // The pixels run from 3 to 200, yet the range expected for 8 bits is the full 0 to 255.
    MCImage computed(px, 2u, 2u, static_cast<unsigned char>(8), false, 0, 0, 128, 256u);
    EXPECT_EQ(computed.GetMinValue(), 0);
    EXPECT_EQ(computed.GetMaxValue(), 255);
    EXPECT_EQ(computed.GetPaletteSize(), 1024u);
    EXPECT_EQ(computed.GetImagePalette()[77].rgbGreen, 77);
    EXPECT_EQ(Bits(computed.GetImage()), std::vector<uint8_t>({3, 10, 200, 7}));

    unsigned short s16[2] = {1000, 3};
    // The samples 1000 and 3 do not fit the range 0 to 1, so a scan of the pixels would show. A
    // single nonzero end is enough to keep the caller's values.
    MCImage kept(reinterpret_cast<unsigned char*>(s16), 2u, 1u, static_cast<unsigned char>(16), false, 0, 1, 5, 6u);
    EXPECT_EQ(kept.GetMinValue(), 0);
    EXPECT_EQ(kept.GetMaxValue(), 1);
    EXPECT_EQ(kept.GetWindowCenter(), 5);
    EXPECT_EQ(kept.GetWindowWidth(), 6u);

    // The cast picks the constructor for bytes, as a bare nullptr would fit several pointer types.
    // With no source, the samples must come out as zero.
    MCImage zero(static_cast<unsigned char*>(nullptr), 2u, 1u, static_cast<unsigned char>(16), false, 0, 0, 0, 0u);
    EXPECT_EQ(Samples16(zero.GetImage()), std::vector<int64_t>({0, 0}));
}

TEST(MCImageBlockTest, TypedConstructors)
{
    unsigned char r[2] = {1, 4}, g[2] = {2, 5}, b[2] = {3, 6};
    // Three separate planes become one interleaved row, red first.
    MCImage rgb(r, g, b, 2u, 1u, 128, 256u);
    EXPECT_EQ(rgb.GetFileMode(), 4u);
    EXPECT_EQ(Bits(rgb.GetImage()), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));

    // 70000 needs more than 16 bits; cut to 16 it would read 4464.
    unsigned int s32[2] = {70000, 5};
    MCImage mono(s32, 2u, 1u, false, 5, 70000, 10, 20u);
    EXPECT_EQ(mono.GetFileMode(), 6u);
    EXPECT_EQ(Samples32(mono.GetImage()), std::vector<int64_t>({70000, 5}));
    EXPECT_EQ(mono.GetMaxValue(), 70000);

    short s16[2] = {-5, 9};
    MCImage grey(s16, true, 2u, 1u, -5, 9, 2, 15u);
    EXPECT_EQ(grey.GetFileMode(), 2u);
    EXPECT_TRUE(grey.IsSigned());
    EXPECT_EQ(Samples16(grey.GetImage()), std::vector<int64_t>({-5, 9}));
}

TEST(MCImageBlockTest, CopiesAndEmptyFactories)
{
    MCImage empty;
    MCImage copyOfEmpty(&empty);
    EXPECT_EQ(copyOfEmpty.GetImage(), nullptr);
    EXPECT_EQ(empty.CopyImage(), nullptr);

    std::unique_ptr<MCImage> bad(MCImage::CreateEmptyImage(4, 4, 12, 0));
    EXPECT_EQ(bad, nullptr);
    std::unique_ptr<MCImage> filled(MCImage::CreateEmptyImage(2, 1, 16, -1000));
    ASSERT_NE(filled, nullptr);
    // Read as unsigned, the same 16 bits would be 64536 instead of -1000.
    Hdr(filled->GetImage())->bSigned = 1;
    EXPECT_EQ(Samples16(filled->GetImage()), std::vector<int64_t>({-1000, -1000}));

    Block src = Gray16(2, 2, {1, 2, 3, 4});
    std::unique_ptr<MCImage> own = Own(src.get());
    own->SetPalette(5);
    MCImage copy(own.get());
    EXPECT_EQ(copy.GetPalette(), 5);
    EXPECT_NE(copy.GetImage(), own->GetImage());
    EXPECT_EQ(Samples16(copy.GetImage()), Samples16(src.get()));
    // Taking a copy of the own block keeps the pixels.
    EXPECT_EQ(copy.CreateImage(copy.GetImage()), MCImage::GetImageSize(src.get()));
    // Source and target are one block here, so the old block has to stay alive until its pixels
    // have been copied.
    EXPECT_EQ(Samples16(copy.GetImage()), Samples16(src.get()));

    Block header(own->CreateEmptyImage());
    EXPECT_EQ(std::memcmp(header.get(), src.get(), 42), 0);
    EXPECT_EQ(Samples16(header.get()), std::vector<int64_t>({0, 0, 0, 0}));
}

// An image to fill is the empty image of its depth but for its samples: the same header,
// palette and size.
TEST(MCImageBlockTest, ImagesToFillHaveTheEmptyImagesForm)
{
    for (const unsigned char bits : {8, 16, 24, 32})
    {
        SCOPED_TRACE(int(bits));
        std::unique_ptr<MCImage> empty(MCImage::CreateEmptyImage(3, 2, bits, 0));
        std::unique_ptr<MCImage> toFill(MCImage::CreateImageToFill(3, 2, bits));
        ASSERT_NE(empty, nullptr);
        ASSERT_NE(toFill, nullptr);
        ASSERT_EQ(toFill->GetImageSize(), empty->GetImageSize());
        // The comparison stops where the samples begin, since an image to fill promises nothing
        // about their content.
        const unsigned info = MCImage::GetImageInfoSize(empty->GetImage());
        ASSERT_EQ(MCImage::GetImageInfoSize(toFill->GetImage()), info);
        EXPECT_EQ(std::memcmp(toFill->GetImage(), empty->GetImage(), info), 0);
    }
    EXPECT_EQ(MCImage::CreateImageToFill(4, 4, 12), nullptr);
    // 60000 * 60000 * 2 is 7,200,000,000 bytes, above the 32-bit limit of 4,294,967,295.
    EXPECT_EQ(MCImage::CreateImageToFill(60000, 60000, 16), nullptr);
}

TEST(MCImageBlockTest, OversizedImagesAreFailureResults)
{
    MCImage wide(static_cast<unsigned char*>(nullptr), MCImage::MAX_DIMENSION + 1, 1u, static_cast<unsigned char>(8),
                 false, 0, 0, 0, 0u);
    // A constructor cannot return null, so failure shows as an object without a block.
    EXPECT_EQ(wide.GetImage(), nullptr);
    // 60000 x 60000 x 2 bytes does not fit the 32-bit size fields.
    EXPECT_EQ(MCImage::Create16BitEmptyImage(60000, 60000, 0), nullptr);
    // This product overflows even 64 bits and must still end in null.
    EXPECT_EQ(MCImage::Create32BitEmptyImage(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
}

TEST(MCImageBlockTest, LuminanceTable)
{
    MCImage image;
    EXPECT_TRUE(MCImage::m_bFGray);
    // The index packs three bytes, the first colour highest, so white is 0xFFFFFF.
    EXPECT_EQ(MCImage::m_Gray[0xFFFFFF], 255);
    EXPECT_EQ(MCImage::m_Gray[0], 0);
    // (0, 80, 110) is 59.999... in double precision.
    EXPECT_EQ(MCImage::m_Gray[80 * 256 + 110], 59);
    EXPECT_EQ(MCImage::m_Gray[255 << 16], 76);
}

TEST(MCImageBlockDeathTest, NullBlocksStopWithTheirNames)
{
    // The statement runs in a child process, and the pattern must match what it prints on dying.
    // The doubled backslashes make the brackets and the dot literal.
    EXPECT_DEATH(MCImage(static_cast<MCImage*>(nullptr)), "\\(lpImage\\), file MCImage\\.cpp");
    unsigned char c[1] = {0};
    // Only the second plane is null, so the message has to name that one.
    EXPECT_DEATH(MCImage(c, nullptr, c, 1u, 1u, 0, 0u), "\\(lpGreen\\), file MCImage\\.cpp");
    EXPECT_DEATH(MCImage::SetMono1(nullptr, true), "\\(lpImage\\)");
}
