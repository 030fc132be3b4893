#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dicom/CDicomTag7FE0.h"

namespace
{
unsigned char* Block(unsigned int nSize, unsigned char value)
{
    auto* p = static_cast<unsigned char*>(std::malloc(nSize));
    std::memset(p, value, nSize);
    return p;
}

// Three frames of 4 bytes holding 1, 2 and 3; every block is freed once by the element
// (the leak detector and the address checker catch a miss or a double free).
class PixelDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned char i = 1; i <= 3; ++i)
            m_clPixels.AddFrame(Block(4, i), 4);
    }
    CDicomTag7FE0 m_clPixels{0x7FE0, 0x0010};
};

TEST_F(PixelDataTest, InsertReplacesOrAppends)
{
    m_clPixels.InsertFrame(0, Block(8, 9), 8);
    EXPECT_EQ(m_clPixels.GetFrameCount(), 3u);
    EXPECT_EQ(m_clPixels.GetFrame(0)[7], 9);
    EXPECT_EQ(m_clPixels.GetFrameSize(0), 8u);
    m_clPixels.InsertFrame(3, Block(2, 7), 2);
    EXPECT_EQ(m_clPixels.GetFrameCount(), 4u);
    EXPECT_EQ(m_clPixels.GetFrame(3)[0], 7);
    EXPECT_EQ(m_clPixels.GetFrame(5), nullptr);
    EXPECT_EQ(m_clPixels.GetFrameSize(5), 0u);
}

TEST_F(PixelDataTest, CopiesAreDeep)
{
    m_clPixels.SetVR("OW");
    CDicomTag7FE0 clCopy(&m_clPixels);
    ASSERT_EQ(clCopy.GetFrameCount(), 3u);
    EXPECT_NE(clCopy.GetFrame(1), m_clPixels.GetFrame(1));
    EXPECT_EQ(clCopy.GetFrame(2)[3], 3);
    EXPECT_EQ(std::string(clCopy.GetVR()), "OW");

    CDicomTag7FE0 clTarget(0x7FE0, 0x0010);
    clTarget.AddFrame(Block(16, 5), 16);
    ASSERT_TRUE(clTarget.Modify(&m_clPixels));
    ASSERT_EQ(clTarget.GetFrameCount(), 3u);
    EXPECT_EQ(clTarget.GetFrame(0)[0], 1);
    EXPECT_TRUE(clTarget.Modify(clTarget));
    EXPECT_EQ(clTarget.GetFrameCount(), 3u);

    // A plain element carries no blocks.
    const CDicomTag clPlain(0x7FE0, 0x0010);
    ASSERT_TRUE(clTarget.Modify(clPlain));
    EXPECT_EQ(clTarget.GetFrameCount(), 0u);
}

TEST_F(PixelDataTest, NestedPixelDataKeepsItsFrames)
{
    CDicomTag clIcons(0x0088, 0x0200);
    auto* pItem = new CDicomTag(0xFFFE, 0xE000);
    pItem->InsertTag(new CDicomTag7FE0(&m_clPixels));
    clIcons.InsertTag(pItem);
    const CDicomTag clCopy(clIcons);
    const auto* pCopied = dynamic_cast<const CDicomTag7FE0*>(clCopy.GetSQTag(0UL)->GetSQTag(0UL));
    ASSERT_NE(pCopied, nullptr);
    EXPECT_EQ(pCopied->GetFrameCount(), 3u);

    CDicomTag7FE0 clAssigned;
    clAssigned = *pCopied;
    EXPECT_EQ(clAssigned.GetFrameCount(), 3u);
}

// A frame that failed to decode stays empty at its index in a copy: frame N stays frame N.
TEST_F(PixelDataTest, NullBlocksStayEmptyAtTheirIndex)
{
    m_clPixels.InsertFrame(1, nullptr, 4);
    const CDicomTag7FE0 clCopy(&m_clPixels);
    EXPECT_EQ(clCopy.GetFrameCount(), 3u);
    EXPECT_EQ(clCopy.GetFrame(1), nullptr);
    EXPECT_EQ(clCopy.GetFrame(2)[0], 3);
}
} // namespace
