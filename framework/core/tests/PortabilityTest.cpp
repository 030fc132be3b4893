#include "core/Portability.h"

#include "core/tests/TestSupport.h"

using testsupport::TempFolder;

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The temporary stream closes at the end of the statement, so the content can be read back
// straight away.
void Spit(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Keeps the permission bits along with set-user, set-group and sticky, and drops the file type. If
// stat fails, the zeroed struct makes the result 0.
mode_t ModeOf(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Counts direct entries only, without descending; the iterator skips "." and "..".
size_t EntriesIn(const std::string& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

TEST(PortabilityTest, StricmpAndNumbers)
{
    EXPECT_EQ(stricmp(nullptr, nullptr), 0);
    EXPECT_EQ(stricmp("a", nullptr), -1);
    EXPECT_EQ(stricmp(nullptr, "a"), -1);
    EXPECT_EQ(stricmp("abc", "ABC"), 0);
    EXPECT_LT(stricmp("abc", "ABD"), 0);

    // Only the character set is tested, digits and dots, so an empty text and a lone dot pass
    // while signs, exponents and spaces do not. A true result does not mean that the text can be
    // converted to a number.
    for (const char* yes : {"", "1.2.840", ".", "0123456789"})
        EXPECT_TRUE(IsNumeric(yes)) << yes;
    for (const char* no : {"-1", "1e5", "1 2", "+3"})
        EXPECT_FALSE(IsNumeric(no)) << no;
    // RemoveDots writes into the text it is given, so this has to be an array and not a string
    // literal.
    char uid[] = "1.2.840";
    RemoveDots(uid);
    EXPECT_STREQ(uid, "1_2_840");
}

TEST(PortabilityTest, Paths)
{
    EXPECT_STREQ(GetPathFromFullName("/a/b/c.dcm"), "/a/b/");
    EXPECT_STREQ(GetPathFromFullName("c.dcm"), "");
    EXPECT_STREQ(GetFilenameFromFullName("/a/b/c.dcm"), "c.dcm");
    // With nothing after the last slash the whole input comes back, not an empty name.
    EXPECT_STREQ(GetFilenameFromFullName("/a/b/"), "/a/b/");
    EXPECT_STREQ(GetFilenameFromFullName("c.dcm"), "c.dcm");

    const CStringA cwd = GetCurrentDirectory();
    EXPECT_EQ(cwd.Right(1), "/");
    // Appending an empty component adds the trailing slash that GetCurrentDirectory is expected to
    // return.
    EXPECT_EQ(std::filesystem::path(static_cast<const char*>(cwd)), std::filesystem::current_path() / "");

    // Each level is a folder prefix ending in a slash, one component deeper than the one before.
    // Under /Volumes the first level also takes in the volume name. When the path runs out of
    // components the deepest prefix is repeated, so "/a" fills all four with "/a/"; a name without
    // a slash comes back as it is.
    struct Case
    {
        const char* path;
        const char* levels[4];
    } const cases[] = {
        {"/Volumes/CD/DICOM/P1/S2",
         {"/Volumes/CD/", "/Volumes/CD/DICOM/", "/Volumes/CD/DICOM/P1/", "/Volumes/CD/DICOM/P1/S2/"}},
        {"/a", {"/a/", "/a/", "/a/", "/a/"}},
        {"/a/b/", {"/a/", "/a/b/", "/a/b/", "/a/b/"}},
        {"/a/b/c", {"/a/", "/a/b/", "/a/b/c/", "/a/b/c/"}},
        {"/a/b/c/d", {"/a/", "/a/b/", "/a/b/c/", "/a/b/c/d/"}},
        {"name", {"name", "name", "name", "name"}},
        {"rel/a/b", {"rel/a/", "rel/a/b/", "rel/a/b/", "rel/a/b/"}},
    };
    for (const Case& c : cases)
    {
        CStringA l1, l2, l3, l4;
        AnalizePath(c.path, l1, l2, l3, l4);
        EXPECT_STREQ(l1, c.levels[0]) << c.path;
        EXPECT_STREQ(l2, c.levels[1]) << c.path;
        EXPECT_STREQ(l3, c.levels[2]) << c.path;
        EXPECT_STREQ(l4, c.levels[3]) << c.path;
    }
}

// A name made from an outside value always stays one component inside its folder.
TEST(PortabilityTest, SafeFileNameStaysInItsFolder)
{
    const std::filesystem::path folder("/data/out");
    for (const char* value : {"../x", "..", ".", "/etc/passwd", "a/../../b", "\x01\x7f", "....", "a\\b", "",
                              "1.2.840.10008.5.1.4.1.1.104.1"})
    {
        const std::string name = SafeFileName(value);
        // Normalising resolves ".." by text alone, without touching the disk. An unchanged "../x"
        // would become /data/x, whose parent is /data and not the folder, so the check below would
        // fail.
        const std::filesystem::path joined = (folder / name).lexically_normal();
        EXPECT_EQ(joined.parent_path(), folder) << value;
        EXPECT_NE(name, "..") << value;
        EXPECT_EQ(name.find('/'), std::string::npos) << value;
    }
    // An ordinary UID must pass through unchanged, since it already is a valid single name.
    EXPECT_EQ(SafeFileName("1.2.840.10008.5.1.4.1.1.104.1"), "1.2.840.10008.5.1.4.1.1.104.1");
}

TEST(PortabilityTest, DatesAndTimes)
{
    // Dots and dashes in a date are replaced by slashes. Text that does not have the full shape of
    // a date comes back unchanged, such as seven digits or letters in the month.
    struct DateCase
    {
        const char* text;
        const char* date;
    } const dates[] = {
        {"20240131", "2024/01/31"}, {"2024.01.31", "2024/01/31"}, {"0099-01-02", "99/01/02"},
        {"2024013", "2024013"},     {"2024ab31", "2024ab31"},     {"123045", "123045"},
    };
    for (const DateCase& c : dates)
    {
        EXPECT_STREQ(FormatDate(c.text), c.date) << c.text;
        EXPECT_STREQ(DateAddDelimiters(c.text), c.date) << c.text;
    }

    // Four digits give hours and minutes, six add the seconds. Digits beyond the sixth count as a
    // fraction even without a point, so "1230451" reads as 12:30:45.1. Five digits, two digits or
    // letters are returned as given.
    struct TimeCase
    {
        const char* text;
        const char* time;
        const char* timeWithFraction;
    } const times[] = {
        {"1230", "12:30", "12:30"},
        {"123045", "12:30:45", "12:30:45"},
        {"123045.123456", "12:30:45", "12:30:45.123456"},
        {"123045.050", "12:30:45", "12:30:45.50"},
        {"1230451", "12:30:45", "12:30:45.1"},
        {"12304", "12304", "12304"},
        {"12", "12", "12"},
        {"ab3045", "ab3045", "ab3045"},
    };
    for (const TimeCase& c : times)
    {
        EXPECT_STREQ(FormatTime(c.text, false), c.time) << c.text;
        EXPECT_STREQ(FormatTime(c.text, true), c.timeWithFraction) << c.text;
    }
    // Long texts are parsed without any fixed buffer; huge fractions stay inside an int.
    const CStringA longTime = CStringA("123045.") + CStringA('9', 5000);
    // The 5000 nines come out as nine, because 999999999 still fits in a 32-bit int and ten nines
    // would not.
    EXPECT_STREQ(FormatTime(longTime, true), "12:30:45.999999999");

    CStringA dateTime("20240131123045");
    EXPECT_STREQ(FormatDateTime(dateTime), "2024/01/31 12:30:45");

    int year = 0, month = 0, day = 0;
    // Returns how many parts were read. Reading stops at the first bad one, so "1999xx31" gives 1
    // for the year alone.
    EXPECT_EQ(GetDateComponents("19991231", year, month, day), 3);
    // Folds the three parts into one number, so a single comparison covers them all.
    EXPECT_EQ(year * 10000 + month * 100 + day, 19991231);
    EXPECT_EQ(GetDateComponents("1999", year, month, day), 0);
    // A text too short to be a date yields 0 parts and sets the year to -1 instead of keeping the
    // 1999 from the call before.
    EXPECT_EQ(year, -1);
    EXPECT_EQ(GetDateComponents("1999xx31", year, month, day), 1);
}

TEST(PortabilityTest, CodePages)
{
    // Values are separated by a backslash, and an empty or plain ISO 2022 IR 6 first value gives
    // way to the one after it. An empty or unknown term falls back to 65001. The spelling matters:
    // "ISO 2022 IR 196" is known, while "ISO_IR 196" gets the fallback.
    struct Case
    {
        const char* value;
        unsigned int codePage;
    } const cases[] = {
        {"", 65001},
        {"ISO_IR 6", 20127},
        {"ISO_IR 100", 28591},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", 28591},
        {"ISO_IR 192", 65001},
        {"ISO 2022 IR 196", 28598},
        {"ISO_IR 196", 65001},
        {"\\ISO 2022 IR 149", 949},
        {"\\ISO 2022 IR 87", 50222},
        {"ISO_IR 13", 932},
        {"GB18030", 54936},
        {"GBK", 936},
        {"\\ISO 2022 IR 58", 20936},
        {"ISO_IR 166", 874},
        {"ISO_IR 126", 28597},
        {"ISO_IR 144", 28595},
        {"ISO_IR 148", 28599},
        {"NOT A TERM", 65001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStringCodePageToUINTCodePage(c.value), c.codePage) << c.value;
}

TEST(PortabilityTest, TextBuffersCutLongInput)
{
    EXPECT_STREQ(WstrToANSI("abc"), "abc");
    EXPECT_STREQ(WstrToMstr(nullptr), "");
    const std::string longText(10000, 'x');
    // Longer input is cut, not refused: 4095 characters and the closing NUL make 4096 bytes.
    EXPECT_EQ(std::strlen(WstrToANSI(longText.c_str())), 4095u);
    EXPECT_EQ(std::strlen(WstrToMstr(longText.c_str())), 4095u);

    // An empty string converts to a null pointer here, while the conversions into CStringA turn
    // null into an empty string.
    EXPECT_EQ(static_cast<char*>(CStringToUTF8(CStringA())), nullptr);
    EXPECT_STREQ(static_cast<char*>(CStringToANSI("\xC3\xA9")), "\xC3\xA9");
    char text[] = "abc";
    EXPECT_STREQ(CharToCString(text, "ISO_IR 100"), "abc");
    EXPECT_STREQ(CharToCStringSimple(nullptr, "ISO_IR 100"), "");
}

TEST(PortabilityTest, ByteOrderAndRotation)
{
    unsigned short us = 0x1234;
    SwapEndianShort(us);
    EXPECT_EQ(us, 0x3412);
    short s = 0x0180;
    SwapEndianShort(s);
    // The cast is needed because 0x8001 as an int is 32769, whereas the swapped short has its sign
    // bit set and is negative.
    EXPECT_EQ(s, static_cast<short>(0x8001));
    unsigned int ui = 0x11223344u;
    SwapEndianInt(ui);
    EXPECT_EQ(ui, 0x44332211u);
    int i = 1;
    SwapEndianInt(i);
    EXPECT_EQ(i, 0x01000000);
    // A float is swapped twice because its swapped form is a different, meaningless number; only
    // the round trip has an obvious expected value.
    float f = 1.0f;
    SwapEndianFloat(f);
    SwapEndianFloat(f);
    EXPECT_EQ(f, 1.0f);
    double d = 1.0;
    SwapEndianDouble(d);
    // The swapped double is inspected as bytes. 1.0 is 0x3FF0000000000000, so on a little-endian
    // machine the swap brings 3F and F0 to the front.
    unsigned char bytes[8];
    std::memcpy(bytes, &d, 8);
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0xF0);

    const CPoint origin(0, 0);
    CPoint p(10, 0);
    Rotate(p, origin, 0);
    EXPECT_TRUE(p == CPoint(10, 0));
    // At angle 0 Rotate still changes this point, while RotateTextPoint below leaves the same
    // point alone, so the two cannot stand in for each other.
    p = CPoint(0, 10);
    Rotate(p, origin, 0);
    EXPECT_TRUE(p == CPoint(0, -9));
    p = CPoint(0, 10);
    RotateTextPoint(p, origin, 0);
    EXPECT_TRUE(p == CPoint(0, 10));
    p = CPoint(15, 5);
    // acos(0) is a quarter turn. The point lies 10 to the right of the centre (5, 5) and ends 10
    // further along y, at (5, 15).
    RotateTextPoint(p, CPoint(5, 5), std::acos(0.0));
    EXPECT_TRUE(p == CPoint(5, 15)) << p.x << ',' << p.y;
}

TEST(PortabilityTest, MutexSerialisesThreads)
{
    HANDLE mutex = CreateMutex(nullptr, false, nullptr);
    ASSERT_NE(mutex, nullptr);
    // A plain long on purpose: without the mutex the threads would lose increments, and the total
    // would fall short of 4 * 10000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int n = 0; n < 10000; ++n)
                {
                    // The timeout is 0, yet each call must return 0 with the lock held even while
                    // other threads compete. The wait therefore has to block until the mutex is
                    // free, whatever timeout is passed.
                    EXPECT_EQ(WaitForSingleObject(mutex, 0), 0);
                    ++counter;
                    ReleaseMutex(mutex);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    CloseHandle(mutex);
    // A null handle is accepted by all three calls: waiting and releasing return 0, and closing
    // does nothing harmful.
    EXPECT_EQ(WaitForSingleObject(nullptr, 100), 0);
    EXPECT_EQ(ReleaseMutex(nullptr), 0);
    CloseHandle(nullptr);
}

TEST(PortabilityTest, TickCountIsUptimeInWholeSeconds)
{
    double uptime = 0;
    FILE* file = std::fopen("/proc/uptime", "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fscanf(file, "%lf", &uptime), 1);
    std::fclose(file);
    const unsigned long long ticks = GetTickCount();
    EXPECT_EQ(ticks % 1000, 0u);
    // The tick count is cut to whole seconds and read a little later than /proc/uptime, so up to
    // two seconds of difference are allowed.
    EXPECT_NEAR(static_cast<double>(ticks) / 1000.0, uptime, 2.0);
    EXPECT_GE(GetTickCount64(), ticks);
    // These two calls have no result to check; they only have to return.
    Sleep(1);
    PeekMessage();
}

TEST(PortabilityTest, MakeFolderOneLevel)
{
    TempFolder temp;
    EXPECT_EQ(_tmkdir(temp.File("a").c_str()), 0);
    // A folder that already exists is an error, and so is a missing parent on the next line,
    // because only one level is made.
    EXPECT_EQ(_tmkdir(temp.File("a").c_str()), -1);
    EXPECT_EQ(_tmkdir(temp.File("x/y").c_str()), -1);
}

TEST(PortabilityTest, ReadWholeFiles)
{
    TempFolder temp;
    Spit(temp.File("empty"), "");
    Spit(temp.File("ten"), "0123456789");
    unsigned char* data = nullptr;
    // The odd start value shows that failed reads leave both outputs alone. An empty file counts
    // as a failure too, just like a missing one or a folder.
    unsigned long size = 77;
    EXPECT_FALSE(ReadBinaryFile(temp.File("empty").c_str(), data, size));
    EXPECT_FALSE(ReadBinaryFile(temp.File("missing").c_str(), data, size));
    EXPECT_FALSE(ReadBinaryFile(temp.Path().c_str(), data, size)); // a folder
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 77u);
    ASSERT_TRUE(ReadBinaryFile(temp.File("ten").c_str(), data, size));
    EXPECT_EQ(size, 10u);
    // The block is one byte longer than the reported size and ends in NUL, so the content can be
    // used as text. The caller releases it with free.
    EXPECT_EQ(data[10], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "0123456789");
    std::free(data);

    unsigned char buffer[10];
    EXPECT_TRUE(ReadBinaryObject(temp.File("ten").c_str(), buffer, 10));
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
    // The size must match the file exactly: asking for 9 of the 10 bytes is refused, not answered
    // with a shortened read.
    EXPECT_FALSE(ReadBinaryObject(temp.File("ten").c_str(), buffer, 9));
    EXPECT_FALSE(ReadBinaryObject(temp.File("ten").c_str(), nullptr, 10));
    EXPECT_FALSE(ReadBinaryObject(temp.File("empty").c_str(), buffer, 10));
}

TEST(PortabilityTest, WriteKeepsModesAndLeavesNoTemporaryFiles)
{
    TempFolder temp;
    // With this mask a new file of mode 0666 ends up as 0640. The mask belongs to the whole
    // process, so it is put back straight after the check.
    const mode_t previous = umask(027);
    const std::string fresh = temp.File("fresh.dcm");
    EXPECT_TRUE(WriteBinaryFile(fresh.c_str(), "abc", 3));
    EXPECT_EQ(ModeOf(fresh), 0640u);
    umask(previous);

    const std::string kept = temp.File("kept.dcm");
    Spit(kept, "old contents");
    // 0604 is a mode that a newly created file would hardly get by itself, so finding it
    // afterwards shows that it was carried over from the old file.
    chmod(kept.c_str(), 0604);
    EXPECT_TRUE(WriteBinaryFile(kept.c_str(), "new", 3));
    EXPECT_EQ(testsupport::ReadText(kept), "new");
    EXPECT_EQ(ModeOf(kept), 0604u);

    // Through a symbolic link the file it names is replaced and the link stays.
    const std::string link = temp.File("link.dcm");
    // The link must still be a link afterwards; a replacement under the link's own name would turn
    // it into a regular file and leave kept.dcm with its old text.
    std::filesystem::create_symlink(kept, link);
    EXPECT_TRUE(WriteBinaryFile(link.c_str(), "via link", 8));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testsupport::ReadText(kept), "via link");

    // Null data is allowed when the length is 0 and produces an empty file.
    EXPECT_TRUE(WriteBinaryFile(temp.File("zero").c_str(), nullptr, 0));
    EXPECT_EQ(testsupport::ReadText(temp.File("zero")), "");
    EXPECT_FALSE(WriteBinaryFile(temp.File("no/such/folder").c_str(), "x", 1));
    EXPECT_FALSE(WriteBinaryFile(temp.Path().c_str(), "x", 1)); // a folder is never replaced
    // fresh.dcm, kept.dcm, link.dcm and zero: the failed writes must not add an entry.
    EXPECT_EQ(EntriesIn(temp.Path()), 4u);
}

TEST(PortabilityDeathTest, FailedWriteKeepsTheOldFile)
{
    TempFolder temp;
    const std::string path = temp.File("study.dcm");
    Spit(path, "the original");
    // A file-size limit makes the write fail half-way, in a child process.
    const auto writeTooMuch = [&path]
    {
        // By default exceeding the limit kills the process with this signal. Ignoring it makes the
        // write return an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // 100 bytes against the 1000 to be written. The limit applies only to the child process
        // that EXPECT_EXIT starts.
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(1000, 'n');
        // The exit code is inverted: 0 means that WriteBinaryFile reported the failure, as
        // expected. The parent then looks at the same folder to see what the child left there.
        std::_Exit(WriteBinaryFile(path.c_str(), big.data(), big.size()) ? 1 : 0);
    };
    EXPECT_EXIT(writeTooMuch(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(testsupport::ReadText(path), "the original");
    EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

TEST(PortabilityTest, FolderWritableProbeNeverTouchesUserFiles)
{
    TempFolder temp;
    // A user file with a name that a probe might pick; its content and the entry count below show
    // that the probe neither overwrites it nor leaves a file of its own.
    Spit(temp.File("test.mrd"), "user data");
    CStringA folder(temp.Path().c_str());
    EXPECT_TRUE(IsFolderWritable(folder));
    // The folder is accepted with or without a closing slash.
    CStringA withSlash = folder + "/";
    EXPECT_TRUE(IsFolderWritable(withSlash));
    EXPECT_EQ(testsupport::ReadText(temp.File("test.mrd")), "user data");
    EXPECT_EQ(EntriesIn(temp.Path()), 1u);
    CStringA missing = folder + "/missing";
    EXPECT_FALSE(IsFolderWritable(missing));
}

// Prefaulting makes a fresh block's pages present and never changes a byte, whether the block
// is fresh, partly written (some pages present, some not) or written throughout.
TEST(PortabilityTest, PrefaultWriteMakesPagesPresentAndKeepsContents)
{
    const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE)), nPages = 600;
    auto* p = static_cast<unsigned char*>(
        mmap(nullptr, nPage * nPages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    // Counts the pages present in memory: mincore fills one byte per page, and its lowest bit is
    // set if the page is resident.
    auto resident = [&]
    {
        std::vector<unsigned char> v(nPages);
        EXPECT_EQ(mincore(p, nPage * nPages, v.data()), 0);
        size_t n = 0;
        for (unsigned char c : v)
            n += c & 1;
        return n;
    };
    // Touches every seventh page, 86 of the 600, to get a block with present and absent pages
    // mixed. The marker is the page number cut to 8 bits.
    for (size_t i = 0; i < nPages; i += 7)
        p[i * nPage + 3] = static_cast<unsigned char>(i);
    const size_t nBefore = resident();
    // If all pages were already present, the rest of the test could not show anything.
    ASSERT_LT(nBefore, nPages);
    // The first pass meets the partly present block, the second one that has been prefaulted;
    // neither may alter a byte. Pages that were not marked must read as 0, as fresh anonymous
    // memory does.
    for (int pass = 0; pass < 2; pass++)
    {
        PrefaultWrite(p, nPage * nPages);
        for (size_t i = 0; i < nPages; i++)
            ASSERT_EQ(p[i * nPage + 3], i % 7 == 0 ? static_cast<unsigned char>(i) : 0) << "page " << i;
        // Kernels without the populate advice leave the pages as they were.
        EXPECT_TRUE(resident() == nPages || resident() == nBefore);
    }
    munmap(p, nPage * nPages);
}
