#include "dicom/CDicom.h"

#include "file/CDicomFile.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

// The system has no registered organisation root: the default roots stay empty, and
// UIDs are made in the 2.25 (UUID) form until the user configures a root.
CStringA CDicom::m_strSOPInstanceUIDRoot;
CStringA CDicom::m_strSeriesUIDRoot;
CStringA CDicom::m_strStudyUIDRoot;
CStringA CDicom::m_strTransactionUIDRoot;
CStringA CDicom::m_strImplementationClassUID("2.25.116332905723423773773225522644025505592");
uint32_t CDicom::m_nCurrentUID = 1;
bool CDicom::m_bUseDarkMode = false;
HANDLE CDicom::m_hDicomMutex = nullptr;
HANDLE CDicomFile::m_hDicomFileMutex = nullptr;

namespace
{

constexpr size_t MAX_UID_LENGTH = 63;

// Instances share the mutexes; the last one to go closes them.
std::atomic<int> s_nInstances{0};

// Defined after the roots, so they exist when it runs.
CDicom s_clDicomStatics;

std::vector<unsigned char> RandomBytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    {
        std::random_device device;
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    return bytes;
}

// A random (version 4) UUID as one decimal number, as the 2.25 form wants it.
void MakeUUIDForm(char* uid)
{
    std::vector<unsigned char> bytes = RandomBytes(16);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    unsigned __int128 value = 0;
    for (unsigned char byte : bytes)
        value = (value << 8) | byte;
    char digits[40];
    size_t count = 0;
    for (; value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
    strcpy(uid, "2.25.");
    size_t length = strlen(uid);
    while (count > 0)
        uid[length++] = digits[--count];
    uid[length] = 0;
}

// When the host, process, time and counter do not all fit behind a configured root,
// one random number filling the room left serves instead, so no UID loses its unique part.
void AppendRandomComponent(char* uid)
{
    size_t length = strlen(uid);
    size_t room = MAX_UID_LENGTH - length - 1;
    std::vector<unsigned char> bytes = RandomBytes(room);
    uid[length++] = '.';
    for (size_t i = 0; i < room; ++i)
        uid[length++] = static_cast<char>(i == 0 ? '1' + bytes[i] % 9 : '0' + bytes[i] % 10);
    uid[length] = 0;
}

constexpr std::array<uint32_t, 256> MakeCRCTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

} // namespace

CDicom::CDicom()
{
    ++s_nInstances;
    if (!m_hDicomMutex)
        m_hDicomMutex = CreateMutex(nullptr, false, nullptr);
    if (!CDicomFile::m_hDicomFileMutex)
        CDicomFile::m_hDicomFileMutex = CreateMutex(nullptr, false, nullptr);
}

CDicom::~CDicom()
{
    if (--s_nInstances > 0)
        return;
    CloseHandle(m_hDicomMutex);
    m_hDicomMutex = nullptr;
    CloseHandle(CDicomFile::m_hDicomFileMutex);
    CDicomFile::m_hDicomFileMutex = nullptr;
}

long CDicom::GetHostID()
{
    // Without /etc/hostid the C library derives it from a host name look-up on every call.
    static const long s_nHostID = gethostid();
    return s_nHostID;
}

unsigned int CDicom::ForcePositive(int value)
{
    // In unsigned arithmetic, so that the smallest int has an absolute value too.
    return value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
}

void CDicom::StripTrailing(char* text, char ch)
{
    if (!text)
        return;
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ch)
        text[--length] = 0;
}

void CDicom::AddUIDComponent(char* uid, const char* component)
{
    size_t length = strlen(uid);
    if (length >= MAX_UID_LENGTH)
        return;
    strncat(uid, component, MAX_UID_LENGTH - length);
    StripTrailing(uid, '.');
}

bool CDicom::IsValidUIDRoot(const char* root)
{
    if (!root || !*root)
        return true;
    size_t length = strlen(root);
    if (length > static_cast<size_t>(MAX_ROOT_LENGTH))
        return false;
    bool bComponentStart = true;
    for (size_t i = 0; i < length; ++i)
    {
        char ch = root[i];
        if (ch == '.')
        {
            if (bComponentStart)
                return false; // empty component
            bComponentStart = true;
        }
        else if (ch >= '0' && ch <= '9')
        {
            if (bComponentStart && ch == '0' && i + 1 < length && root[i + 1] != '.')
                return false; // leading zero
            bComponentStart = false;
        }
        else
            return false;
    }
    return true; // a trailing '.' is dropped when UIDs are made
}

void CDicom::GenerateUniqueIdentifier(char* uid, CStringA root)
{
    uid[0] = 0;
    uint32_t counter = std::atomic_ref<uint32_t>(m_nCurrentUID).fetch_add(1);
    if (root.IsEmpty())
        root = m_strSOPInstanceUIDRoot;
    root.TrimRight('.');
    if (root.IsEmpty() || root.GetLength() > MAX_ROOT_LENGTH)
    {
        MakeUUIDForm(uid);
        return;
    }
    char components[4][16];
    snprintf(components[0], sizeof(components[0]), ".%u", static_cast<unsigned int>(GetHostID() & 0xFFFFFFFF));
    snprintf(components[1], sizeof(components[1]), ".%u", ForcePositive(static_cast<int>(getpid())));
    snprintf(components[2], sizeof(components[2]), ".%u",
             ForcePositive(static_cast<int>(static_cast<uint32_t>(time(nullptr)))));
    snprintf(components[3], sizeof(components[3]), ".%u", counter);
    size_t total = static_cast<size_t>(root.GetLength());
    for (const auto& component : components)
        total += strlen(component);
    AddUIDComponent(uid, root);
    if (total > MAX_UID_LENGTH)
    {
        AppendRandomComponent(uid);
        return;
    }
    for (const auto& component : components)
        AddUIDComponent(uid, component);
}

void GenerateDICOMUniqueIdentifier(char* uid, CStringA root)
{
    CDicom::GenerateUniqueIdentifier(uid, root);
}

const std::array<uint32_t, 256> CRC32::crctab = MakeCRCTable();

void CRC32::addBlock(const void* data, unsigned int length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (unsigned int i = 0; i < length; ++i)
        m_nValue = (m_nValue >> 8) ^ crctab[(m_nValue ^ bytes[i]) & 0xFF];
}

uint32_t CRC32::compute(const void* data, unsigned int length)
{
    CRC32 crc;
    crc.addBlock(data, length);
    return crc.m_nValue;
}
