// Encoded sizes judged by DCMTK: dump2dcm writes the same data set as raw data set files,
// whose sizes must equal what the elements compute.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/tests/TempFolder.h"
#include "core/tests/TestSupport.h"
#include "dicom/CDicomTag.h"

namespace
{
// Mixes VRs with 16-bit and 32-bit length fields, nested items and odd-length text. It must stay
// in step with DataSet, because a value changed in only one of them makes the sizes differ.
const char* const kDump = R"((0008,0060) CS [CT]
(0008,0119) UC [abcd]
(0008,0120) UR [http://x/a]
(0008,1140) SQ (Sequence with undefined length #=2)
  (fffe,e000) na (Item with undefined length #=2)
    (0008,1150) UI [1.2.3]
    (0008,1155) UI [1.2.3.4]
  (fffe,e00d) na (ItemDelimitationItem)
  (fffe,e000) na (Item with undefined length #=1)
    (0008,1150) UI [1.2.840.1]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0010,0010) PN [Doe^John]
(0028,0010) US 512
(0040,a160) UT [text]
(0042,0011) OB 01\02\03\04
(0072,0082) SV 1\-2
(0072,0083) UV 7
(0072,0084) OV 5
)";

// Reduces the result of the shared helper to the exit code, where 0 means success.
int RunTool(const std::vector<std::string>& arguments)
{
    return testsupport::RunTool(arguments).exitCode;
}

// Creates the element with its length in the 32-bit field, then moves the length to the 16-bit
// field if the VR uses the short form. The caller owns the result.
CDicomTag* Raw(unsigned short nGroup, unsigned short nElement, const char* szVR, const std::string& bytes)
{
    auto* pTag = new CDicomTag;
    pTag->Create(nGroup, nElement, szVR, 0, 0, static_cast<unsigned int>(bytes.size()),
                 reinterpret_cast<const unsigned char*>(bytes.data()));
    if (!CDicomTag::IsTagWithLongSizeData(szVR))
    {
        // Takes the size after Create has padded the value: "1.2.3" has 5 bytes and is stored as
        // 6. The short field is filled before the long one is cleared, because GetDataSize has to
        // see the length first.
        pTag->SetShortSize(static_cast<unsigned short>(pTag->GetDataSize()));
        pTag->SetLongSize(0);
    }
    return pTag;
}

// The data set of kDump, with sequence and item lengths as given.
std::vector<std::unique_ptr<CDicomTag>> DataSet(unsigned int nLength)
{
    using namespace std::string_literals;
    std::vector<std::unique_ptr<CDicomTag>> vTags;
    vTags.emplace_back(Raw(0x0008, 0x0060, "CS", "CT"));
    vTags.emplace_back(Raw(0x0008, 0x0119, "UC", "abcd"));
    vTags.emplace_back(Raw(0x0008, 0x0120, "UR", "http://x/a"));
    auto* pSequence = new CDicomTag;
    // A length of 0 stands for a defined length that the measurement works out; 0xFFFFFFFF asks
    // for delimiters instead.
    pSequence->Create(0x0008, 0x1140, "SQ", 0, 0, nLength, nullptr);
    for (auto uids : {std::vector<const char*>{"1.2.3", "1.2.3.4"}, std::vector<const char*>{"1.2.840.1"}})
    {
        auto* pItem = new CDicomTag(0xFFFE, 0xE000);
        pItem->SetLongSize(nLength);
        // The first UID of an item goes to element 0x1150 and the second to 0x1155, so the second
        // item, with one UID, has only 0x1150.
        unsigned short nElement = 0x1150;
        for (const char* szUID : uids)
        {
            pItem->InsertTag(Raw(0x0008, nElement, "UI", szUID));
            nElement = 0x1155;
        }
        pSequence->InsertTag(pItem);
    }
    vTags.emplace_back(pSequence);
    vTags.emplace_back(Raw(0x0010, 0x0010, "PN", "Doe^John"));
    vTags.emplace_back(Raw(0x0028, 0x0010, "US", "\x00\x02"s));
    vTags.emplace_back(Raw(0x0040, 0xA160, "UT", "text"));
    vTags.emplace_back(Raw(0x0042, 0x0011, "OB", "\x01\x02\x03\x04"s));
    // Only sizes are compared, so zeros stand in for the numbers. Two 64-bit values take 16 bytes.
    vTags.emplace_back(Raw(0x0072, 0x0082, "SV", std::string(16, '\0')));
    vTags.emplace_back(Raw(0x0072, 0x0083, "UV", std::string(8, '\0')));
    vTags.emplace_back(Raw(0x0072, 0x0084, "OV", std::string(8, '\0')));
    return vTags;
}

struct EncodingCase
{
    const char* name;
    const char* transferSyntax;
    const char* lengths;
    bool bExplicit;
    // Given to the sequence and to both items alike.
    unsigned int nLength;
};

// GoogleTest finds this by argument lookup and prints the case name instead of raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncodingTest : public ::testing::TestWithParam<EncodingCase>
{
};

TEST_P(EncodingTest, SizesMatchDcmtk)
{
    const EncodingCase& c = GetParam();
    ASSERT_STRNE(LUMORA_TOOL_DUMP2DCM, "") << "dump2dcm is needed";
    TempFolder clFolder;
    ASSERT_FALSE(clFolder.Path().empty());
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // tool reads it.
    std::ofstream(clFolder.File("in.txt")) << kDump;
    // The -F option writes the bare data set. With a file header in the output the sizes could not
    // match.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", c.transferSyntax, c.lengths, clFolder.File("in.txt"),
                       clFolder.File("out.dcm")}),
              0);
    const auto nFileSize = std::filesystem::file_size(clFolder.File("out.dcm"));

    CDicomTag clMeasure;
    unsigned long nSize = 0;
    for (const auto& pTag : DataSet(c.nLength))
        nSize += clMeasure.CalculateTagSize(pTag.get(), c.bExplicit);
    // For explicit VR with defined lengths the sum is 250 bytes. Undefined lengths add 24, one
    // 8-byte delimiter for each of the two items and one for the sequence.
    EXPECT_EQ(nSize, nFileSize);
}

INSTANTIATE_TEST_SUITE_P(Encodings, EncodingTest,
                         ::testing::Values(EncodingCase{"ExplicitDefined", "+te", "+e", true, 0},
                                           EncodingCase{"ExplicitUndefined", "+te", "-e", true, 0xFFFFFFFF},
                                           EncodingCase{"ImplicitDefined", "+ti", "+e", false, 0},
                                           EncodingCase{"ImplicitUndefined", "+ti", "-e", false, 0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
