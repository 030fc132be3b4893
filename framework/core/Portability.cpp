/*
 * Provides Win32-named calls on top of POSIX, along with helpers for text, paths, dates, byte
 * order, rotation, files and memory pages. Handles are heap-allocated pthread mutexes that go from
 * CreateMutex through wait and release to CloseHandle. Whole-file writes and the folder probe
 * share CreateUniqueFile and WriteAll; a write fills a temporary file beside the target and
 * renames it into place as its last step. The date functions share ReadDate, which marks fields it
 * could not read with -1. The two text buffers are the mutable state shared across the process,
 * and no lock guards them.
 */
#include "core/Portability.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Room for the closing NUL included, so a text is cut to 4095 bytes.
const size_t kTextBufferSize = 4096;
// A later WstrToANSI overwrites the text an earlier result points to, so callers must copy what
// they keep. WstrToMstr has its own buffer, so one result of each can be in use together.
char g_szANSIBuffer[kTextBufferSize];
char g_szMstrBuffer[kTextBufferSize];

char* CopyToBuffer(char* buffer, const char* text)
{
    // Cut long texts rather than run past the buffer.
    size_t length = text ? strnlen(text, kTextBufferSize - 1) : 0;
    // Null text arrives here with length 0, and memcpy must not be given a null pointer even for
    // no bytes.
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return buffer;
}

// Swaps from both ends inward: 0x11223344 becomes 0x44332211. A second call restores the value.
// Going through unsigned char is what lets one template serve integers and floating point alike.
template <typename T> void ReverseBytes(T& value)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
    for (size_t i = 0, j = sizeof(T) - 1; i < j; ++i, --j)
    {
        const unsigned char b = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = b;
    }
}

// Drops the fraction towards zero. The value must fit an int, as the conversion is undefined
// otherwise.
int Truncate(double value)
{
    return static_cast<int>(std::trunc(value));
}

// The vertical sign -1 mirrors the result about the centre's horizontal line.
void RotateAbout(CPoint& p, const CPoint& centre, double angle, int verticalSign)
{
    // Both offsets are taken before p changes, so the new x does not leak into the calculation of
    // y.
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    p.x = Truncate(centre.x + (c * dx - s * dy) + 0.5);
    p.y = Truncate(centre.y + verticalSign * (s * dx + c * dy) + 0.5);
}

// A write may take only part of the data, so this goes on from where the last one stopped and
// retries when a signal interrupts it. Size 0 succeeds without looking at data, which may then be
// null.
bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Creates a new file with a name no one else holds, in the given folder (ending in '/').
// The mode is filtered by the umask like that of any new file.
int CreateUniqueFile(const CStringA& folder, const char* prefix, const char* suffix, mode_t mode, CStringA& name)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        unsigned int random = 0;
        // If the kernel gives no random bytes, time and process id take their place; the attempt
        // number is mixed in so that retries within one second try different names.
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random = static_cast<unsigned int>(std::time(nullptr)) ^ (static_cast<unsigned int>(getpid()) << 8) ^
                     static_cast<unsigned int>(attempt * 7919);
        CStringA candidate;
        candidate.Format("%s%s%08x%s", static_cast<const char*>(folder), prefix, random, suffix);
        // O_EXCL makes the existence check and the creation one step, so two processes can't both
        // get the same name.
        const int fd = ::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            name = candidate;
            return fd;
        }
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The empty test must come first, or the index would be -1. An empty folder becomes "/".
CStringA WithSlash(CStringA folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/')
        folder += '/';
    return folder;
}

// The three parts of an 8- or 10-character date; returns how many were read.
int ReadDate(const CStringA& date, int& year, int& month, int& day)
{
    // Fields that are not reached stay -1. "20240315" and "2024-03-15" both give 2024, 3 and 15;
    // in the longer form %*c skips whatever character separates the parts. Ranges are not checked,
    // so month 13 is read as it stands.
    year = month = day = -1;
    if (date.GetLength() == 8)
        return std::sscanf(date, "%4d%2d%2d", &year, &month, &day);
    if (date.GetLength() == 10)
        return std::sscanf(date, "%4d%*c%2d%*c%2d", &year, &month, &day);
    return 0;
}

} // namespace

// Two nulls are equal; a single null gives -1 whichever side it is on.
int stricmp(const char* a, const char* b)
{
    if (!a && !b)
        return 0;
    if (!a || !b)
        return -1;
    return CStringA(a).CompareNoCase(b);
}

// Creates the last folder of the path only, so its parent must exist. The umask narrows the mode.
int _tmkdir(const char* path)
{
    return ::mkdir(path, 0775);
}

void PeekMessage() {}

unsigned long long GetTickCount()
{
    // The kernel's uptime is the current time less the boot time, in whole seconds, counted up
    // as sysinfo counts it; the boot clock is read without a system call, as the network's
    // loops read it for every PDU.
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0 || (now.tv_sec <= 0 && now.tv_nsec <= 0))
        return 0;
    // A started second counts as a full one: 12 s and 1 ns give 13000. Ticks therefore move in
    // steps of 1000, and a shorter interval measures as 0 or 1000.
    return (static_cast<unsigned long long>(now.tv_sec) + (now.tv_nsec != 0 ? 1ULL : 0ULL)) * 1000ULL;
}

unsigned long long GetTickCount64()
{
    return GetTickCount();
}

void Sleep(unsigned int ms)
{
    // Split because the nanosecond part must stay below one billion: 2500 ms becomes 2 s and
    // 500,000,000 ns.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time left in the same record, so after a signal the sleep resumes with
    // the remainder instead of starting over.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

// The first two arguments are ignored; attr alone decides the kind of mutex. Null attributes give
// the default kind, which is not recursive on Linux, so a thread must not wait twice on it. The
// caller owns the handle until CloseHandle.
HANDLE CreateMutex(void*, int, const pthread_mutexattr_t* attr)
{
    pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(std::calloc(1, sizeof(pthread_mutex_t)));
    if (!mutex)
        return nullptr;
    if (pthread_mutex_init(mutex, attr) != 0)
    {
        std::free(mutex);
        return nullptr;
    }
    return mutex;
}

// The timeout is ignored: the call blocks until the mutex is free. The result is 0 once it is
// locked, and also 0 for a null handle, where nothing is locked.
int WaitForSingleObject(HANDLE handle, int)
{
    return handle ? pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle)) : 0;
}

int ReleaseMutex(HANDLE handle)
{
    return handle ? pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle)) : 0;
}

// No thread may hold or wait for the mutex at this point, and the handle is invalid afterwards.
void CloseHandle(HANDLE handle)
{
    if (!handle)
        return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle));
    std::free(handle);
}

char* WstrToANSI(const char* text)
{
    return CopyToBuffer(g_szANSIBuffer, text);
}

char* WstrToMstr(const char* text)
{
    return CopyToBuffer(g_szMstrBuffer, text);
}

// The bytes are passed on without any conversion; CStringToANSI gives the same bytes.
CChar CStringToUTF8(const CStringA& text)
{
    CChar result;
    result = static_cast<const char*>(text);
    return result;
}

CChar CStringToANSI(const CStringA& text)
{
    return CStringToUTF8(text);
}

// The second argument is not used, here or in CharToCString: the bytes are taken as they are.
CStringA CharToCStringSimple(const char* text, const CStringA&)
{
    return CStringA(text);
}

CStringA CharToCString(const char* text, CStringA)
{
    return CStringA(text);
}

// Maps a DICOM character set value to a Windows code page number. Empty or unknown values give
// 65001, UTF-8. For example "ISO 2022 IR 6\ISO 2022 IR 87" matches no term before "ISO 2022 IR 87"
// and gives 50222.
unsigned int CStringCodePageToUINTCodePage(const CStringA& characterSet)
{
    struct Rule
    {
        // Unused places are null, and the search skips them.
        const char* terms[4];
        unsigned int codePage;
    };
    // Substring tests in this order: a multi-valued set is classified by its first match.
    static const Rule rules[] = {
        {{"ISO_IR 6"}, 20127},
        {{"ISO_IR 126", "ISO 2022 IR 126"}, 28597},
        {{"ISO_IR 100", "ISO 2022 IR 100"}, 28591},
        {{"ISO_IR 101", "ISO 2022 IR 101"}, 28592},
        {{"ISO_IR 109", "ISO 2022 IR 109"}, 28593},
        {{"ISO_IR 110", "ISO 2022 IR 110"}, 28594},
        {{"ISO_IR 148", "ISO 2022 IR 148"}, 28599},
        {{"ISO_IR 127", "ISO 2022 IR 127"}, 28596},
        {{"ISO_IR 138", "ISO 2022 IR 138"}, 28598},
        {{"ISO_IR 144", "ISO 2022 IR 144"}, 28595},
        {{"ISO_IR 149", "ISO 2022 IR 149"}, 949},
        {{"ISO_IR 192", "ISO 2022 IR 192", "ISO_IR 196"}, 65001},
        {{"ISO 2022 IR 196"}, 28598},
        {{"GB18030"}, 54936},
        {{"GBK"}, 936},
        {{"ISO 2022 IR 58"}, 20936},
        {{"ISO_IR 166", "ISO 2022 IR 166"}, 874},
        {{"ISO_IR 13", "ISO 2022 IR 13", "ISO_IR 14", "ISO 2022 IR 14"}, 932},
        {{"ISO_IR 87", "ISO 2022 IR 87", "ISO_IR 159", "ISO 2022 IR 159"}, 50222},
    };
    if (characterSet.IsEmpty())
        return 65001;
    // The longer numbers must stay ahead of the short ones they contain: "ISO_IR 13" is also found
    // in "ISO_IR 138", and "ISO_IR 14" in 144, 148 and 149. Moving the rule for 932 up would
    // capture all of these.
    for (const Rule& rule : rules)
        for (const char* term : rule.terms)
            if (term && characterSet.Find(term) >= 0)
                return rule.codePage;
    return 65001;
}

// Digits and dots in whatever arrangement: the empty text and "1.2.3" pass, while a sign, a space
// or an exponent fails.
bool IsNumeric(const char* text)
{
    if (!text)
        return false;
    for (; *text; ++text)
        if (!((*text >= '0' && *text <= '9') || *text == '.'))
            return false;
    return true;
}

void RemoveDots(char* text)
{
    for (; text && *text; ++text)
        if (*text == '.')
            *text = '_';
}

CStringA GetCurrentDirectory()
{
    // With a null buffer and size 0, getcwd allocates a block of the right size, which must be
    // freed here.
    char* path = ::getcwd(nullptr, 0);
    if (!path)
        return CStringA();
    CStringA result = WithSlash(path);
    std::free(path);
    return result;
}

// Keeps the final slash so that a name can be appended directly: "/a/b.txt" gives "/a/". Without a
// slash the result is empty.
CStringA GetPathFromFullName(CStringA path)
{
    const int slash = path.ReverseFind('/');
    return slash < 0 ? CStringA() : path.Left(slash + 1);
}

CStringA GetFilenameFromFullName(CStringA path)
{
    const CStringA name = path.Mid(path.ReverseFind('/') + 1);
    // A path that ends in a slash has no name after it and comes back whole.
    return name.IsEmpty() ? path : name;
}

// Gives the path at four depths, each ending in a slash. "/a/b/c/d/e" has five names, so the
// levels keep 2, 3, 4 and 5 of them: "/a/b/", "/a/b/c/", "/a/b/c/d/" and "/a/b/c/d/e/". A short
// path repeats its full depth: "/a/b" gives "/a/" and then "/a/b/" three times.
void AnalizePath(CStringA path, CStringA& level1, CStringA& level2, CStringA& level3, CStringA& level4)
{
    // The answer for a path with no slash to split at, set before the early return below.
    level1 = level2 = level3 = level4 = path;
    CStringA work(path);
    if (!work.IsEmpty() && work[work.GetLength() - 1] == '/')
        work.Delete(work.GetLength() - 1, 1);
    const int first = work.Find('/');
    if (first < 0)
        return;

    // The prefix up to the first '/', then the folder names behind it.
    const CStringA prefix = work.Left(first + 1);
    const CStringA rest = work.Mid(first + 1);
    std::vector<CStringA> names;
    for (int start = 0; !rest.IsEmpty();)
    {
        const int slash = rest.Find('/', start);
        names.push_back(slash < 0 ? rest.Mid(start) : rest.Mid(start, slash - start));
        if (slash < 0)
            break;
        start = slash + 1;
    }
    const int count = static_cast<int>(names.size());

    // Level 1 keeps all but the last three names (at least the first), each further level one more.
    CStringA* levels[4] = {&level1, &level2, &level3, &level4};
    const int base = count - 3 > 1 ? count - 3 : 1;
    for (int k = 0; k < 4; ++k)
    {
        const int keep = base + k < count ? base + k : count;
        CStringA level(prefix);
        for (int i = 0; i < keep; ++i)
            level += names[i] + "/";
        *levels[k] = level;
    }
}

void SwapEndianShort(short& value)
{
    ReverseBytes(value);
}

void SwapEndianShort(unsigned short& value)
{
    ReverseBytes(value);
}

void SwapEndianInt(int& value)
{
    ReverseBytes(value);
}

void SwapEndianInt(unsigned int& value)
{
    ReverseBytes(value);
}

void SwapEndianFloat(float& value)
{
    ReverseBytes(value);
}

void SwapEndianDouble(double& value)
{
    ReverseBytes(value);
}

// Screen y grows downwards and the sign is negative here: a quarter turn (pi/2) of (20,10) about
// (10,10) ends at (10,0), while RotateTextPoint ends at (10,20).
void Rotate(CPoint& p, const CPoint& centre, double angle)
{
    RotateAbout(p, centre, angle, -1);
}

void RotateTextPoint(CPoint& p, const CPoint& centre, double angle)
{
    RotateAbout(p, centre, angle, 1);
}

CStringA FormatDate(CStringA date)
{
    int year, month, day;
    // Text that does not yield all three parts is returned unchanged: "2024/3/5" also has 8
    // characters, but reading stops at its first slash.
    if (ReadDate(date, year, month, day) != 3)
        return date;
    CStringA result;
    result.Format("%d/%02d/%02d", year, month, day);
    return result;
}

CStringA DateAddDelimiters(CStringA date)
{
    return FormatDate(date);
}

// The length picks the layout: "1430" gives "14:30", and "143005.123" gives "14:30:05.123" when
// the fraction is wanted. Text that fits no layout is returned as it came; "14:30:05" is one such,
// as reading stops at the first colon.
CStringA FormatTime(CStringA time, bool withFraction)
{
    int hours = -1, minutes = -1, seconds = -1, fraction = -1;
    const int length = time.GetLength();
    // Field widths keep every number inside an int, however long the text.
    if (length == 6)
        std::sscanf(time, "%2d%2d%2d", &hours, &minutes, &seconds);
    else if (length == 4)
        std::sscanf(time, "%2d%2d", &hours, &minutes);
    else if (length > 6 && time.Find('.') == 6)
        std::sscanf(time, "%2d%2d%2d%*c%9d", &hours, &minutes, &seconds, &fraction);
    else if (length > 6)
        std::sscanf(time, "%2d%2d%2d%9d", &hours, &minutes, &seconds, &fraction);

    CStringA result;
    // -1 still marks a part that was not read, so a half-read time never prints as a full one.
    if (hours != -1 && minutes != -1 && seconds != -1)
    {
        if (fraction != -1 && withFraction)
            result.Format("%02d:%02d:%02d.%d", hours, minutes, seconds, fraction);
        else
            result.Format("%02d:%02d:%02d", hours, minutes, seconds);
    }
    else if (hours != -1 && minutes != -1)
        result.Format("%02d:%02d", hours, minutes);
    else
        result = time;
    return result;
}

CStringA FormatDateTime(CStringA& dateTime)
{
    // The date is the first 8 characters and the time the rest: "20240315143005" gives "2024/03/15
    // 14:30:05".
    return FormatDate(dateTime.Left(8)) + " " + FormatTime(dateTime.Mid(8), false);
}

int GetDateComponents(CStringA date, int& year, int& month, int& day)
{
    return ReadDate(date, year, month, day);
}

// Reads a whole file into a malloc block that the caller frees. Early failures, an empty file
// among them, leave data and size untouched, so callers should start them at null and 0. A short
// read returns false but still hands over the block, so the caller must free it then too.
bool ReadBinaryFile(const char* path, unsigned char*& data, unsigned long& size)
{
    if (!path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // Only regular files have a length to trust (a folder opens too).
    struct stat info;
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
    {
        std::fclose(file);
        return false;
    }
    const unsigned long length = static_cast<unsigned long>(info.st_size);
    // One byte more than the file holds, for a NUL that size does not count.
    unsigned char* block = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!block)
    {
        std::fclose(file);
        return false;
    }
    size = length;
    const size_t read = std::fread(block, 1, length, file);
    std::fclose(file);
    block[length] = 0;
    data = block;
    return read == length;
}

// Reads nothing when the file is larger than the buffer. The number of bytes read is not reported,
// so a caller that cares clears the buffer beforehand, as IsFolderWritable does.
bool ReadBinaryObject(const char* path, unsigned char* buffer, unsigned long capacity)
{
    if (!buffer || !path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    struct stat info;
    bool result = false;
    if (::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<unsigned long long>(info.st_size) <= capacity)
        result = std::fread(buffer, 1, static_cast<size_t>(info.st_size), file) > 0;
    std::fclose(file);
    return result;
}

bool WriteBinaryFile(CStringA path, const void* data, unsigned long size)
{
    if (path.IsEmpty() || (size > 0 && !data))
        return false;

    // Replace the file a symbolic link names, not the link.
    CStringA target(path);
    struct stat info;
    if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
    {
        char* resolved = ::realpath(path, nullptr);
        if (resolved)
        {
            target = resolved;
            std::free(resolved);
        }
    }
    // A folder, device or read-only file is refused as opening it for writing would be.
    const bool exists = ::stat(target, &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || ::access(target, W_OK) != 0))
        return false;

    // The temporary file goes into the target's own folder because rename can't cross file
    // systems; within one, readers see either the old file or the new one.
    const CStringA folder = GetPathFromFullName(target);
    CStringA temporary;
    // A short stem of the name keeps the temporary name within the file system's limit.
    const CStringA stem = CStringA(".") + GetFilenameFromFullName(target).Left(64) + ".";
    // For "/data/x.bin" the name looks like "/data/.x.bin.0012ab34.tmp".
    const int fd = CreateUniqueFile(folder, stem, ".tmp", 0666, temporary);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, static_cast<const unsigned char*>(data), size);
    // The replacement takes over the old file's permission bits, which creation under the umask
    // would not give it.
    if (written && exists)
        written = ::fchmod(fd, info.st_mode & 07777) == 0;
    // Before a rename over an old file its replacement must be on disk, or a power cut could
    // leave neither; a new file has nothing to lose and skips the wait.
    if (written && exists)
        written = ::fsync(fd) == 0;
    // Closing can report a write error that was held back, so it must happen before the rename
    // decides. It runs after a failed write too, or the descriptor would leak.
    if (::close(fd) != 0)
        written = false;
    if (written)
        written = ::rename(temporary, target) == 0;
    // On failure only the temporary file is removed; the old target has not been touched.
    if (!written)
        ::unlink(temporary);
    return written;
}

// Writes a small file and reads it back, which also catches a full disk that permission bits would
// not show.
bool IsFolderWritable(const CStringA& folder)
{
    CStringA probe;
    const int fd = CreateUniqueFile(WithSlash(folder), ".writable-", ".mrd", 0600, probe);
    if (fd < 0)
        return false;
    unsigned char content[16] = {'t', 'e', 's', 't'};
    const bool written = WriteAll(fd, content, sizeof content);
    const bool closed = ::close(fd) == 0;

    bool result = false;
    unsigned char check[16] = {};
    // Five bytes take in the NUL after "test", which the zero-filled rest of content supplies.
    if (written && closed && ReadBinaryObject(probe, check, sizeof check))
        result = std::memcmp(check, "test", 5) == 0;
    ::unlink(probe);
    return result;
}

double AtofC(const char* text)
{
    if (text == nullptr)
        return 0.0;
    // Built once on the first call and kept for the life of the process. Under a locale with a
    // decimal comma, plain atof would read "1.5" as 1.
    static const locale_t s_hCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (s_hCLocale == static_cast<locale_t>(nullptr))
        return std::atof(text);
    return strtod_l(text, nullptr, s_hCLocale);
}

// Turns text into a single file name: "../a/b" becomes ".._a_b" and, once the leading dots are
// gone, "_a_b". Text with nothing left, such as "..", gives "_".
std::string SafeFileName(const std::string& text)
{
    std::string name;
    for (unsigned char c : text)
    {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            name += '_';
        else
            name += static_cast<char>(c);
    }
    while (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    // 255 bytes is the usual limit for one name on Linux file systems.
    if (name.size() > 255)
    {
        // Cut before a continuation byte, so no character is split.
        size_t cut = 255;
        // name[cut] is the first byte to go. If a three-byte character fills bytes 254 to 256,
        // byte 255 is a continuation, so the cut steps back to 254 and drops the character whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name.empty() ? std::string("_") : name;
}

#ifdef __linux__
namespace
{

// True when every page from nFirst to nEnd (page aligned) is resident. The page table is read in
// runs of a few hundred pages; the first missing page ends the question. A present page may
// still be shared copy-on-write (the zero page after a read); its first write then faults, as
// without this check.
bool AllPagesPresent(uintptr_t nFirst, uintptr_t nEnd, uintptr_t nPage)
{
    unsigned char resident[256];
    for (uintptr_t a = nFirst; a < nEnd;)
    {
        const uintptr_t nPages = std::min<uintptr_t>((nEnd - a) / nPage, sizeof(resident));
        // A failed query counts as not present, so the caller goes on to populate the range.
        if (mincore(reinterpret_cast<void*>(a), nPages * nPage, resident) != 0)
            return false;
        for (uintptr_t k = 0; k < nPages; k++)
            if ((resident[k] & 1) == 0)
                return false;
        a += nPages * nPage;
    }
    return true;
}

} // namespace
#endif

// Makes the pages of a block writable in one call, instead of one fault per page at the first
// writes. The contents do not change.
void PrefaultWrite(void* p, uint64_t nSize)
{
#ifdef __linux__
    constexpr int kPopulateWrite = 23; // MADV_POPULATE_WRITE, Linux 5.14
    static const uintptr_t nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the block are taken: the start rounds up and the end down. With
    // 4096-byte pages, p at 5000 and 10000 bytes, the range is 8192 to 12288, a single page. A
    // small block may leave none, which the comparison below catches.
    const uintptr_t nFirst = (reinterpret_cast<uintptr_t>(p) + nPage - 1) & ~(nPage - 1);
    const uintptr_t nEnd = (reinterpret_cast<uintptr_t>(p) + nSize) & ~(nPage - 1);
    // The result is ignored on purpose: a kernel that does not know this advice refuses it, and
    // the pages then fault in as they are written.
    if (nEnd > nFirst && !AllPagesPresent(nFirst, nEnd, nPage))
        madvise(reinterpret_cast<void*>(nFirst), nEnd - nFirst, kPopulateWrite);
#else
    (void)p;
    (void)nSize;
#endif
}
