/*
 * Keeps an element's two-letter DICOM value representation and guesses one from the value bytes
 * when none was declared. SetVR and SetPossibleVR upper-case a code where needed and store a known
 * one as a process-wide shared string, taken from a table built on first use. GetPossibleVR
 * answers with the declared VR, else with the stored guess, else it runs FindPossibleVR, which
 * picks by length and hands short values to GuessFixedSize or GuessText. The type tests further
 * down read only the declared VR, so a guess does not affect them.
 */
#include "dicom/CDicomVR.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "dicom/DicomDefinitions.h"

namespace
{
// Exact, case-sensitive comparison, so callers must bring capitals. szVR must not be null, since
// strcmp reads it.
bool IsOneOf(const char* szVR, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        if (std::strcmp(szVR, code) == 0)
            return true;
    return false;
}

CStringA Upper(const CStringA& strVR)
{
    CStringA strUpper(strVR);
    strUpper.MakeUpper();
    return strUpper;
}

// The bytes that never occur in text of the character sets this guess expects.
bool IsBinaryByte(unsigned char ch)
{
    // Tab, line feed, carriage return and escape lie in the low range, so one line break is enough
    // to turn a long value's guess from UT to OB.
    return ch <= 0x1F || ch >= 0xC1;
}

bool IsDigit(unsigned char ch)
{
    return ch >= '0' && ch <= '9';
}

bool IsDigitOrSpace(unsigned char ch)
{
    return IsDigit(ch) || ch == ' ';
}

// Decimal value of the characters [nStart, nStart + nCount) that lie inside the value;
// 0 when none does or they hold no number.
int ReadDecimal(const unsigned char* pValue, unsigned int nLength, unsigned int nStart, unsigned int nCount)
{
    int nValue = 0;
    bool bDigits = false;
    unsigned int i = nStart;
    // Skipped spaces use up part of nCount: " 7" read with nCount 2 gives 7. Both loops also stop
    // at nLength, so a field past the end of a short value reads as 0.
    while (i < nStart + nCount && i < nLength && pValue[i] == ' ')
        ++i;
    for (; i < nStart + nCount && i < nLength && IsDigit(pValue[i]); ++i)
    {
        nValue = nValue * 10 + (pValue[i] - '0');
        bDigits = true;
    }
    return bDigits ? nValue : 0;
}

int DaysInMonth(int nYear, int nMonth)
{
    static const int s_nDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Answered before the table look-up, which would otherwise be indexed out of bounds, for
    // example by month 0.
    if (nMonth < 1 || nMonth > 12)
        return 31;
    // Century years are leap only when divisible by 400: February has 29 days in 2000 but 28 in
    // 1900.
    if (nMonth == 2 && ((nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0))
        return 29;
    return s_nDays[nMonth - 1];
}

// Handles lengths 1, 2, 4 and 8, where the value may be a raw number. A binary byte decides for a
// number type before the text readings are tried; a single byte falls to the default case.
const char* GuessFixedSize(const unsigned char* pValue, unsigned int nLength, const CDicomVR& clVR)
{
    bool bBinary = false, bAllDigitOrSpace = true, bSpace = false, bAllDigits = true;
    for (unsigned int i = 0; i < nLength; ++i)
    {
        bBinary |= IsBinaryByte(pValue[i]);
        bAllDigitOrSpace &= IsDigitOrSpace(pValue[i]);
        bSpace |= pValue[i] == ' ';
        bAllDigits &= IsDigit(pValue[i]);
    }
    // Three digits or spaces and a unit letter, such as "045Y". strchr also finds the terminating
    // zero of its list, so a zero fourth byte has to be excluded separately.
    if (nLength == 4 && IsDigitOrSpace(pValue[0]) && IsDigitOrSpace(pValue[1]) && IsDigitOrSpace(pValue[2]) &&
        std::strchr("DWMYdwmy", pValue[3]) != nullptr && pValue[3] != 0)
        return "AS";
    switch (nLength)
    {
        case 8:
            if (bBinary)
                return "FD";
            if (bSpace)
                return bAllDigitOrSpace ? "IS" : "CS";
            if (bAllDigits)
            {
                // "20240229" splits into 2024, 2 and 29 and passes as DA, because that February
                // has 29 days; "20230229" fails the day check and becomes CS.
                const int nYear = ReadDecimal(pValue, nLength, 0, 4);
                const int nMonth = ReadDecimal(pValue, nLength, 4, 2);
                const int nDay = ReadDecimal(pValue, nLength, 6, 2);
                // Months stay unchecked below as the rule has it; days are held to the month.
                if (nYear >= 1900 && nYear <= 2099 && nMonth <= 12 && nDay >= 1 && nDay <= DaysInMonth(nYear, nMonth))
                    return "DA";
            }
            return "CS";
        case 4:
            // The sign bit picks the type: FF FF FF FF reads as -1 and gives SL, while 01 00 00 00
            // reads as 1 and gives UL.
            if (bBinary)
                return clVR.GetIntegerValue(pValue, 4) < 0 ? "SL" : "UL";
            return bAllDigitOrSpace ? "IS" : "CS";
        case 2:
            if (bBinary)
                return clVR.GetIntegerValue(pValue, 2) < 0 ? "SS" : "US";
            return bAllDigitOrSpace ? "IS" : "CS";
        default: return "CS";
    }
}

// Handles the remaining lengths up to 64. The order of the tests matters, as each one relies on
// the earlier ones having returned.
const char* GuessText(const unsigned char* pValue, unsigned int nLength)
{
    bool bAllSpaces = true, bAllDigitOrSpace = true;
    for (unsigned int i = 0; i < nLength; ++i)
    {
        bAllSpaces &= pValue[i] == ' ';
        bAllDigitOrSpace &= IsDigitOrSpace(pValue[i]);
    }
    if (bAllSpaces)
        return "CS";
    if (bAllDigitOrSpace)
    {
        // "101530" gives 10, 15 and 30 and is taken as TM. "995959" fails on the hours and, having
        // neither dot nor backslash, ends as IS below.
        const int nHours = ReadDecimal(pValue, nLength, 0, 2);
        const int nMinutes = ReadDecimal(pValue, nLength, 2, 2);
        const int nSeconds = ReadDecimal(pValue, nLength, 4, 2);
        if (nHours <= 24 && nMinutes <= 60 && nSeconds <= 60)
            return "TM";
    }

    unsigned int nCount[256] = {};
    bool bLetter = false;
    for (unsigned int i = 0; i < nLength; ++i)
    {
        const unsigned char ch = pValue[i];
        ++nCount[ch];
        // E and e may belong to an exponent and the backslash separates multiple values, so none
        // of them proves text. The range does include '^', which is why PN is tested before
        // bLetter.
        if (ch >= 'A' && ch <= 0xBF && ch != 'E' && ch != 'e' && ch != '\\')
            bLetter = true;
    }
    const unsigned int nDots = nCount[static_cast<unsigned char>('.')];
    const unsigned int nBackslashes = nCount[static_cast<unsigned char>('\\')];
    if (nCount[static_cast<unsigned char>('^')] > 0)
        return "PN";
    if (bLetter)
        return nLength <= 16 ? "CS" : "LO";
    // The length test guards the read of pValue[5]. "10:15:30.5" has its colons at 2 and 5 and
    // gives TM.
    if (nCount[static_cast<unsigned char>(':')] == 2)
        return (nLength >= 6 && pValue[2] == ':' && pValue[5] == ':') ? "TM" : "SH";
    // "2024.01.15" has its dots at 4 and 7 and gives DT; "1.2.840" gives SH.
    if (nDots == 2 && nBackslashes == 0)
        return (nLength >= 8 && pValue[4] == '.' && pValue[7] == '.') ? "DT" : "SH";
    // Two dots without a backslash have already returned, so UI in effect needs three or more, as
    // in "1.2.840.10008". An exponent or sign sends the value on to DS.
    if (nDots >= 2 && nBackslashes == 0 && nCount[static_cast<unsigned char>('E')] == 0 &&
        nCount[static_cast<unsigned char>('e')] == 0 && nCount[static_cast<unsigned char>('+')] == 0 &&
        nCount[static_cast<unsigned char>('-')] == 0)
        return "UI";
    if (nDots == 0 && nBackslashes == 0)
        return "IS";
    if (nDots > 0)
        return "DS";
    return "CS";
}
// The VR codes, each one shared string for the whole process: setting or copying an element's
// VR then costs no allocation. Indexed by the two capitals.
constexpr const char* kCodes[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
                                  "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
                                  "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};

// Maps two capitals to 0 through 675: "AE" gives 4 and "UV" gives 20 * 26 + 21 = 541. The checks
// run left to right, so a shorter string is not read past its terminator.
int CodeIndex(const char* szVR)
{
    if (szVR == nullptr || szVR[0] < 'A' || szVR[0] > 'Z' || szVR[1] < 'A' || szVR[1] > 'Z' || szVR[2] != 0)
        return -1;
    return (szVR[0] - 'A') * 26 + (szVR[1] - 'A');
}

// Made once, out of the look-up's way.
[[gnu::noinline]] const CStringA* MakeSharedCodes()
{
    // Slots without a known code stay empty, and SharedCode takes an empty slot to mean unknown.
    auto* codes = new CStringA[26 * 26];
    for (const char* szCode : kCodes)
        codes[static_cast<size_t>(CodeIndex(szCode))] = CStringA::Shared(szCode);
    return codes;
}

const CStringA* SharedCode(const char* szVR)
{
    // Never destroyed: elements of static objects may take a VR after the end of main. Asked
    // for every element read: one index, no search.
    static const CStringA* const s_pCodes = MakeSharedCodes();
    if (szVR == nullptr)
        return nullptr;
    // Characters below 'A' wrap round to huge unsigned values, so one comparison rejects both
    // sides of the range. Lower-case letters fail too, hence the upper-casing in the setters.
    const unsigned int nFirst = static_cast<unsigned char>(szVR[0]) - static_cast<unsigned int>('A');
    if (nFirst >= 26)
        return nullptr;
    const unsigned int nSecond = static_cast<unsigned char>(szVR[1]) - static_cast<unsigned int>('A');
    if (nSecond >= 26 || szVR[2] != 0)
        return nullptr;
    const CStringA* pCode = s_pCodes + nFirst * 26 + nSecond;
    return pCode->IsEmpty() ? nullptr : pCode;
}
} // namespace

const CStringA* CDicomVR::CodeOf(char a, char b)
{
    const char szVR[3] = {a, b, 0};
    return ::SharedCode(szVR);
}

// An unknown code is kept as given, without upper-casing, in a string of its own.
CStringA CDicomVR::Code(const char* szVR)
{
    const CStringA* pShared = SharedCode(szVR);
    return pShared != nullptr ? *pShared : CStringA(szVR);
}

void CDicomVR::SetVR(CStringA strVR)
{
    strVR.MakeUpper();
    const CStringA* pShared = SharedCode(strVR);
    m_strVR = pShared != nullptr ? *pShared : std::move(strVR);
}

// Capitals hit the table without a temporary string. Otherwise "ob" goes through the other
// overload, which upper-cases it; the explicit CStringA is what selects that overload and prevents
// endless recursion.
void CDicomVR::SetVR(const char* szVR)
{
    if (const CStringA* pShared = SharedCode(szVR))
        m_strVR = *pShared;
    else
        SetVR(CStringA(szVR));
}

void CDicomVR::SetPossibleVR(CStringA strVR)
{
    strVR.MakeUpper();
    const CStringA* pShared = SharedCode(strVR);
    m_strPossibleVR = pShared != nullptr ? *pShared : std::move(strVR);
}

// The first guess sticks: later calls ignore their arguments until Clear empties it or another VR
// is set.
CStringA CDicomVR::GetPossibleVR(const unsigned char* pValue, unsigned int nLength, bool bLongLength)
{
    if (!m_strVR.IsEmpty())
        return m_strVR;
    if (m_strPossibleVR.IsEmpty())
        FindPossibleVR(pValue, nLength, bLongLength);
    return m_strPossibleVR;
}

// Guesses afresh on each call, replacing any earlier guess, and always returns true.
bool CDicomVR::FindPossibleVR(const unsigned char* pValue, unsigned int nLength, bool bLongLength)
{
    const char* szGuess = "CS";
    // This length marks an undefined length, not a byte count, so it must be caught before any
    // loop runs up to nLength.
    if (nLength == 0xFFFFFFFF)
        szGuess = "SQ";
    else if (pValue == nullptr || nLength == 0)
        szGuess = "CS";
    else if (bLongLength)
    {
        szGuess = "UT";
        for (unsigned int i = 0; i < nLength; ++i)
            if (IsBinaryByte(pValue[i]))
            {
                szGuess = "OB";
                break;
            }
    }
    else if (nLength >= 65)
        szGuess = nLength <= 1023 ? "ST" : (nLength <= 10239 ? "LT" : "CS");
    else if (nLength == 1 || nLength == 2 || nLength == 4 || nLength == 8)
        szGuess = GuessFixedSize(pValue, nLength, *this);
    else
        szGuess = GuessText(pValue, nLength);
    m_strPossibleVR = szGuess;
    return true;
}

// Reads little-endian and keeps the sign whatever the declared VR, so FE FF gives -2;
// GuessFixedSize depends on that. A declared VR that is no integer type yields 0, and pValue must
// hold nSize bytes.
int CDicomVR::GetIntegerValue(const unsigned char* pValue, unsigned int nSize) const
{
    if (pValue == nullptr || !(m_strVR.IsEmpty() || IsOneOf(m_strVR, {"SS", "US", "SL", "UL"})))
        return 0;
    switch (nSize)
    {
        case 1: return static_cast<signed char>(pValue[0]);
        case 2: return static_cast<short>(static_cast<unsigned short>(pValue[0] | (pValue[1] << 8)));
        case 4:
            // Widening to unsigned first keeps the shift by 24 from running into the sign bit of
            // an int.
            return static_cast<int>(static_cast<unsigned int>(pValue[0]) | (static_cast<unsigned int>(pValue[1]) << 8) |
                                    (static_cast<unsigned int>(pValue[2]) << 16) |
                                    (static_cast<unsigned int>(pValue[3]) << 24));
        default: return 0;
    }
}

bool CDicomVR::IsEqual(CStringA strVR) const
{
    strVR.MakeUpper();
    return strVR == m_strVR;
}

bool CDicomVR::IsValidVR() const
{
    return IsValidVR(m_strVR);
}

bool CDicomVR::IsValidVR(const CStringA& strVR)
{
    // OV came with the 64-bit VRs and is known here although the name table lacks it.
    if (strVR == "OV")
        return true;
    return std::any_of(std::begin(vr), std::end(vr), [&strVR](const char* szCode) { return strVR == szCode; });
}

void CDicomVR::Clear()
{
    m_strVR.Empty();
    m_strPossibleVR.Empty();
}

bool CDicomVR::IsLongLengthVR(const CStringA& strVR)
{
    // Asked for every element read and written: one switch on the two characters.
    const char* szVR = strVR;
    // These two tests also guard the reads: each character is looked at only once the one before
    // it is known not to be the terminator.
    if (szVR[0] == 0)
        return true;
    if (szVR[1] == 0 || szVR[2] != 0)
        return false;
    // Packs both characters into one number, so 'O' and 'B' become 0x4F42. It must be constexpr to
    // serve in the case labels.
    constexpr auto key = [](char a, char b) { return (static_cast<unsigned>(a) << 8) | static_cast<unsigned>(b); };
    switch (key(szVR[0], szVR[1]))
    {
        case key('O', 'B'):
        case key('O', 'D'):
        case key('O', 'F'):
        case key('O', 'L'):
        case key('O', 'V'):
        case key('O', 'W'):
        case key('S', 'Q'):
        case key('S', 'V'):
        case key('U', 'C'):
        case key('U', 'N'):
        case key('U', 'R'):
        case key('U', 'T'):
        case key('U', 'V'): return true;
        default: return false;
    }
}

namespace
{
// Binary VRs are never text; every other code (unknown ones and the empty VR included) is.
bool IsTextVR(const char* szVR)
{
    return !IsOneOf(szVR,
                    {"AT", "OF", "FL", "FD", "OD", "SL", "SS", "UL", "US", "OB", "OW", "SQ", "OL", "OV", "SV", "UV"});
}
} // namespace

// Defines a member test on the declared VR and a static one that upper-cases its argument first.
// An undeclared VR is empty and answers false to all of them.
#define LUMORA_VR_TEST(Name, ...)                                                                                      \
    bool CDicomVR::Name() const                                                                                        \
    {                                                                                                                  \
        return IsOneOf(m_strVR, {__VA_ARGS__});                                                                        \
    }                                                                                                                  \
    bool CDicomVR::Name(const CStringA& strVR)                                                                         \
    {                                                                                                                  \
        return IsOneOf(Upper(strVR), {__VA_ARGS__});                                                                   \
    }

// The groups overlap: IS and DS count as numbers in IsNumber, yet IsAlphaNumeric calls them text.
LUMORA_VR_TEST(IsBinary, "OB", "OW")
LUMORA_VR_TEST(IsSequence, "SQ")
LUMORA_VR_TEST(IsDecimalString, "DS")
LUMORA_VR_TEST(IsDecimalNumber, "FL", "OF", "FD")
LUMORA_VR_TEST(IsFloatNumber, "FL", "OF")
LUMORA_VR_TEST(IsDoubleNumber, "FD")
LUMORA_VR_TEST(IsShortString, "SH")
LUMORA_VR_TEST(IsIntegerString, "IS")
LUMORA_VR_TEST(IsLongString, "LO")
LUMORA_VR_TEST(IsIntegerNumber, "SS", "US", "SL", "UL")
LUMORA_VR_TEST(IsShortNumber, "SS", "US")
LUMORA_VR_TEST(IsLongNumber, "SL", "UL")
LUMORA_VR_TEST(IsSignedNumber, "SS", "SL")
LUMORA_VR_TEST(IsNumber, "SS", "US", "SL", "UL", "FL", "FD", "OF", "IS", "DS")
LUMORA_VR_TEST(IsAttributeTag, "AT")
LUMORA_VR_TEST(IsDateTag, "DA")
LUMORA_VR_TEST(IsTimeTag, "TM")
LUMORA_VR_TEST(IsPersonNameTag, "PN")

#undef LUMORA_VR_TEST

bool CDicomVR::IsAlphaNumeric() const
{
    return IsTextVR(m_strVR);
}

// Compared as given, unlike the static tests made by the macro.
bool CDicomVR::IsAlphaNumeric(const CStringA& strVR)
{
    return IsTextVR(strVR);
}
