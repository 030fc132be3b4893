/*
 * Exercises UID generation, UID root checks, the small UID string helpers, the toolkit's static
 * mutexes and the CRC32 sum. Generated UIDs pass through NewUID, which watches the buffer, and are
 * then judged by a validator written here, independent of the one in CDicom. Root and counter are
 * statics of CDicom, so a test that sets them changes what later calls in the same process
 * produce. The fixture therefore puts the SOP instance root back after each generation test.
 */
#include "dicom/CDicom.h"

#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Digits and dots, no empty component, no leading zero, at most 64 characters.
bool IsValidUID(const std::string& uid)
{
    if (uid.empty() || uid.size() > 64)
        return false;
    size_t start = 0;
    // Equality is let in so that a trailing dot is caught: for "1.2." start reaches 4, the size,
    // and the empty component there is refused. Without a trailing dot start ends at size + 1 and
    // the loop stops.
    while (start <= uid.size())
    {
        size_t end = uid.find('.', start);
        if (end == std::string::npos)
            end = uid.size();
        std::string component = uid.substr(start, end - start);
        if (component.empty() || component.find_first_not_of("0123456789") != std::string::npos)
            return false;
        if (component.size() > 1 && component[0] == '0')
            return false;
        start = end + 1;
    }
    return true;
}

// The piece after the last dot is pushed even when empty, so n dots give n + 1 components.
std::vector<std::string> Components(const std::string& uid)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = uid.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(uid.substr(start, dot - start));
    parts.push_back(uid.substr(start));
    return parts;
}

// Filling the buffer with 'x' first exposes a missing terminator: strnlen would then return 64 and
// the expectation fail. An empty root leaves the choice to the static SOP instance root.
std::string NewUID(const char* root = "")
{
    char uid[64];
    memset(uid, 'x', sizeof(uid));
    GenerateDICOMUniqueIdentifier(uid, root);
    EXPECT_LT(strnlen(uid, sizeof(uid)), sizeof(uid));
    return uid;
}

class UIDGeneration : public testing::Test
{
protected:
    void SetUp() override { m_saved = CDicom::m_strSOPInstanceUIDRoot; }
    void TearDown() override { CDicom::m_strSOPInstanceUIDRoot = m_saved; }
    CStringA m_saved;
};

TEST_F(UIDGeneration, EmptyRootsGiveRandomUUIDForm)
{
    EXPECT_TRUE(CDicom::m_strSOPInstanceUIDRoot.IsEmpty());
    EXPECT_TRUE(CDicom::m_strSeriesUIDRoot.IsEmpty());
    EXPECT_TRUE(CDicom::m_strStudyUIDRoot.IsEmpty());
    std::string a = NewUID(), b = NewUID();
    for (const std::string& uid : {a, b})
    {
        EXPECT_TRUE(IsValidUID(uid)) << uid;
        // Must hold before going on, as the digits are taken from position 5, right behind this
        // prefix.
        ASSERT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
        // The digits after "2.25." are one UUID written as a decimal number, which needs the full
        // 128 bits.
        unsigned __int128 value = 0;
        for (char ch : uid.substr(5))
            value = value * 10 + static_cast<unsigned>(ch - '0');
        // Counted from the low end, the version sits in bits 76 to 79 and the variant in bits 62
        // and 63.
        EXPECT_EQ(static_cast<unsigned>(value >> 76) & 0xF, 4u) << uid; // version 4
        EXPECT_EQ(static_cast<unsigned>(value >> 62) & 0x3, 2u) << uid; // RFC 4122 variant
    }
    EXPECT_NE(a, b);
}

TEST_F(UIDGeneration, ConfiguredRootUsesHostProcessTimeAndCounter)
{
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.9.999";
    // A known start makes the last component predictable: 1 for the first UID, 2 for the second.
    CDicom::m_nCurrentUID = 1;
    std::string first = NewUID();
    EXPECT_TRUE(IsValidUID(first)) << first;
    EXPECT_EQ(first.rfind("1.2.826.0.1.3680043.9.999.", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 2), ".1");
    std::vector<std::string> parts = Components(first);
    // The root has 8 components and generation appends 4, with the process id third from the end
    // and the counter last.
    ASSERT_EQ(parts.size(), 8u + 4u);
    EXPECT_EQ(parts[parts.size() - 3], std::to_string(getpid()));

    // A root passed by the caller goes before the static one, while the counter simply runs on.
    std::string second = NewUID("1.2.3");
    std::vector<std::string> next = Components(second);
    ASSERT_EQ(next.size(), 3u + 4u);
    EXPECT_EQ(next.back(), "2");
    EXPECT_EQ(second.rfind("1.2.3.", 0), 0u);
}

TEST_F(UIDGeneration, RootLengthsAndTrailingDots)
{
    // A refused root gives no error: the UID comes back in the random "2.25." form instead.
    struct
    {
        std::string root;
        bool refused;
    } cases[] = {
        {"1.2.3.", false},
        {"1.2.3...", false},
        {"1.2.840.10008.1.2.3.4.5.6.7.8.9.10.11.12", false}, // 40 characters
        {"1.2.840.10008.1.2.3.4.5.6.7.8.9.10.11.123", true}, // 41 characters
        {"1.2.840.10008.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.1", true},
        {"...", true},
    };
    for (const auto& c : cases)
    {
        std::set<std::string> made;
        for (int i = 0; i < 50; ++i)
        {
            std::string uid = NewUID(c.root.c_str());
            EXPECT_TRUE(IsValidUID(uid)) << c.root << " -> " << uid;
            EXPECT_LE(uid.size(), 63u);
            // For "1.2.3..." the last other character is at 4, so 5 are kept. For "..." npos + 1
            // wraps to 0 and leaves an empty string, which the refused branch does not use.
            std::string stripped = c.root.substr(0, c.root.find_last_not_of('.') + 1);
            if (c.refused)
                EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
            else
                EXPECT_EQ(uid.rfind(stripped + ".", 0), 0u) << uid;
            made.insert(uid);
        }
        EXPECT_EQ(made.size(), 50u) << c.root;
    }
}

TEST_F(UIDGeneration, UniqueAcrossThreads)
{
    for (const char* root : {"", "1.2.3.4"})
    {
        CDicom::m_strSOPInstanceUIDRoot = root;
        // Sized before the threads start and not resized while they run, so the reference each
        // thread holds stays valid and no two threads write to the same list.
        std::vector<std::vector<std::string>> made(4);
        std::vector<std::thread> threads;
        for (auto& list : made)
            threads.emplace_back(
                [&list]
                {
                    for (int i = 0; i < 300; ++i)
                        list.push_back(NewUID());
                });
        for (auto& thread : threads)
            thread.join();
        std::set<std::string> all;
        for (const auto& list : made)
            all.insert(list.begin(), list.end());
        EXPECT_EQ(all.size(), 1200u) << root;
    }
}

// An empty root and a single trailing dot are both accepted, and the length limit of 40 characters
// is the one generation applies.
TEST(UIDRoots, Validation)
{
    struct
    {
        const char* root;
        bool valid;
    } cases[] = {
        {"", true},
        {"1.2.3", true},
        {"1.2.0.3", true},
        {"1.2.3.", true},
        {"1.02.3", false},
        {"1..2", false},
        {".1.2", false},
        {"1.2a", false},
        {"1.2.840.10008.1.2.3.4.5.6.7.8.9.10.11.12", true},
        {"1.2.840.10008.1.2.3.4.5.6.7.8.9.10.11.123", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDicom::IsValidUIDRoot(c.root), c.valid) << c.root;
    EXPECT_TRUE(IsValidUID(static_cast<const char*>(CDicom::m_strImplementationClassUID)));
    EXPECT_STREQ(CDicom::m_strImplementationClassUID, "2.25.116332905723423773773225522644025505592");
}

TEST(UIDHelpers, ComponentsAndStripping)
{
    char text[8] = "a..";
    CDicom::StripTrailing(text, '.');
    EXPECT_STREQ(text, "a");
    char dots[8] = "...";
    CDicom::StripTrailing(dots, '.');
    EXPECT_STREQ(dots, "");
    CDicom::StripTrailing(nullptr, '.');

    char uid[64] = {};
    // 60 characters leave room for 3 more before the terminator, so ".2345" is cut to ".23"; the
    // next call finds no room and changes nothing.
    memset(uid, '1', 60);
    CDicom::AddUIDComponent(uid, ".2345");
    EXPECT_EQ(strlen(uid), 63u);
    EXPECT_EQ(std::string(uid).substr(60), ".23");
    CDicom::AddUIDComponent(uid, ".6");
    EXPECT_EQ(strlen(uid), 63u);
    uid[62] = 0;
    CDicom::AddUIDComponent(uid, ".6"); // the cut component ends in '.', which goes
    EXPECT_EQ(strlen(uid), 62u);

    EXPECT_EQ(CDicom::ForcePositive(-5), 5u);
    EXPECT_EQ(CDicom::ForcePositive(7), 7u);
    // INT_MIN has no positive counterpart in int, so the result has to be formed as unsigned.
    EXPECT_EQ(CDicom::ForcePositive(INT_MIN), 2147483648u);
}

TEST(ToolkitStatics, MutexesExistAndOutliveOtherInstances)
{
    ASSERT_NE(CDicom::m_hDicomMutex, nullptr);
    ASSERT_NE(CDicomFile::m_hDicomFileMutex, nullptr);
    // The handle must be the same, and still usable, after another instance has been built and
    // destroyed.
    HANDLE toolkit = CDicom::m_hDicomMutex;
    {
        CDicom other;
    }
    EXPECT_EQ(CDicom::m_hDicomMutex, toolkit);
    // A timeout of 0 makes a mutex that is still held fail the test instead of hanging it.
    // ReleaseMutex is expected to return 0 here, whereas in the Win32 API zero reports failure.
    EXPECT_EQ(WaitForSingleObject(CDicom::m_hDicomMutex, 0), 0);
    EXPECT_EQ(ReleaseMutex(CDicom::m_hDicomMutex), 0);
    EXPECT_EQ(WaitForSingleObject(CDicomFile::m_hDicomFileMutex, 0), 0);
    EXPECT_EQ(ReleaseMutex(CDicomFile::m_hDicomFileMutex), 0);
    EXPECT_FALSE(CDicom::m_bUseDarkMode);
}

// The sum starts at 0 and is not inverted at the end, so "abc" gives 0xCA6598D0 and not the
// 0x352441C2 of the usual CRC-32. Feeding it in two blocks must give the same sum.
TEST(CRC32Checksum, FoldWithoutInversion)
{
    EXPECT_EQ(CRC32::compute("", 0), 0u);
    EXPECT_EQ(CRC32::compute("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(CRC32::crctab[1], 0x77073096u);
    EXPECT_EQ(CRC32::crctab[255], 0x2D02EF8Du);
    CRC32 crc;
    crc.addBlock("a", 1);
    crc.addBlock("bc", 2);
    EXPECT_EQ(crc.getValue(), 0xCA6598D0u);
}

} // namespace
