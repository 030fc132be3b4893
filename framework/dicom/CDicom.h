#pragma once

#include "core/CStringA.h"
#include "core/Portability.h"

#include <array>
#include <cstdint>

// Process-wide toolkit settings and locks: the UID roots, the UID counter and the toolkit
// mutex. The static object made at load creates the toolkit and file mutexes.
class CDicom
{
public:
    CDicom();
    virtual ~CDicom();

    // Writes a new UID of at most 63 characters into uid (64 bytes or more). An empty
    // root means m_strSOPInstanceUIDRoot. While that root is empty too, the UID is
    // "2.25." and the decimal value of a random UUID; a root longer than 40 characters is
    // refused the same way, so the unique part of a UID is never cut off.
    static void GenerateUniqueIdentifier(char* uid, CStringA root);
    // True for a root that GenerateUniqueIdentifier uses: digits and dots, components
    // without leading zeros, at most 40 characters. The empty root is valid (the default).
    static bool IsValidUIDRoot(const char* root);

    static long GetHostID();
    static void AddUIDComponent(char* uid, const char* component);
    static unsigned int ForcePositive(int value);
    static void StripTrailing(char* text, char ch);

    static constexpr int MAX_ROOT_LENGTH = 40;

    static HANDLE m_hDicomMutex;
    static CStringA m_strSOPInstanceUIDRoot;
    static CStringA m_strSeriesUIDRoot;
    static CStringA m_strStudyUIDRoot;
    static CStringA m_strTransactionUIDRoot;
    static CStringA m_strImplementationClassUID;
    static uint32_t m_nCurrentUID;
    static bool m_bUseDarkMode;
};

void GenerateDICOMUniqueIdentifier(char* uid, CStringA root);

// The CRC-32 table fold without the usual inversions (compute of "abc" is 0xCA6598D0).
class CRC32
{
public:
    void addBlock(const void* data, unsigned int length);
    static uint32_t compute(const void* data, unsigned int length);
    uint32_t getValue() const { return m_nValue; }

    static const std::array<uint32_t, 256> crctab;

private:
    uint32_t m_nValue = 0;
};
