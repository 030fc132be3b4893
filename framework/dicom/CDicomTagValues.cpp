// Value read-out, number conversions and typed value changes of CDicomTag.

#include "dicom/CDicomTag.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

#include "core/Portability.h"

namespace
{
// Converts element values to text and numbers and back. Binary values are put together from
// little-endian bytes according to the VR, while text values go through ParseValueText, which
// hands a private copy to the static parsers because these cut their input in place. DisplayText
// and ValueText serve the string read-outs. The ModifyValue family and its neighbours check the VR
// before they pass a new value to m_clData, and the constructor at the end builds an element from
// text. Code that formats or parses decimals holds a CCLocaleScope, so that the decimal point does
// not depend on the process locale.
constexpr unsigned int kUndefinedValueLength = 0xFFFFFFFF;

// Numbers in element values are read and printed the C way whatever the process locale
// is; the switch is per thread.
class CCLocaleScope
{
public:
    CCLocaleScope()
    {
        // Created once, on first use, and kept for the life of the process, since a thread may
        // have it installed at any time.
        static const locale_t s_hLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        m_hPrevious =
            s_hLocale != static_cast<locale_t>(nullptr) ? uselocale(s_hLocale) : static_cast<locale_t>(nullptr);
    }
    ~CCLocaleScope()
    {
        // Null means that the switch did not happen, so there is nothing to restore. Scopes may
        // nest: an inner one restores the C locale and the outermost one the thread's own.
        if (m_hPrevious != static_cast<locale_t>(nullptr))
            uselocale(m_hPrevious);
    }
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    locale_t m_hPrevious;
};

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 34
// 12 gives 0x1234.
uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const unsigned char* p)
{
    // Each byte is widened before the shift; as an int, a top byte of 0x80 or more shifted by 24
    // would not fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ReadU64(const unsigned char* p)
{
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

float ReadFloat(const unsigned char* p)
{
    const uint32_t nBits = ReadU32(p);
    float fValue;
    // The bits are copied with memcpy, as reading them through a cast pointer would break the
    // aliasing rules.
    std::memcpy(&fValue, &nBits, sizeof fValue);
    return fValue;
}

double ReadDouble(const unsigned char* p)
{
    const uint64_t nBits = ReadU64(p);
    double dValue;
    std::memcpy(&dValue, &nBits, sizeof dValue);
    return dValue;
}

// Limits are applied before the cast because converting a double outside the int range is
// undefined. NaN needs its own test, as it fails both comparisons. Fractions are cut towards zero:
// -2.9 gives -2.
int ClampToInt(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    if (dValue >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (dValue <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(dValue);
}

// Through a 64-bit integer to unsigned, as negative values wrap.
unsigned int DoubleToUInt(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    // Both limits lie just inside the 64-bit range, so the final cast is always defined. Only the
    // low 32 bits remain: -1.0 gives 4294967295, a huge positive value 0xFFFFFFFF and a huge
    // negative one 0.
    if (dValue >= 9.2e18)
        return static_cast<unsigned int>(INT64_MAX);
    if (dValue <= -9.2e18)
        return static_cast<unsigned int>(INT64_MIN);
    return static_cast<unsigned int>(static_cast<int64_t>(dValue));
}

bool IsNumberChar(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'E' || ch == 'e' || ch == ' ';
}

// Writes into the text. A backslash is not a number character, so a list is cut to its first
// value: "1.5\2.5" becomes "1.5".
void CutAtNonNumber(char* szText)
{
    for (char* p = szText; *p != '\0'; ++p)
        if (!IsNumberChar(*p))
        {
            *p = '\0';
            return;
        }
}

// An integer text as "%d" reads it, or, when it holds a sign, point or exponent, the
// decimal number it starts with (the text is cut in place).
struct CIntegerText
{
    bool bDecimal = false;
    long long nValue = 0;
    double dValue = 0.0;
};

// Changes the caller's buffer. "12\34" is cut at the backslash and gives the integer 12; "1.5E2"
// takes the decimal way and gives 150. A null or empty text leaves the result at integer 0.
CIntegerText ReadIntegerText(char* szText)
{
    CIntegerText clResult;
    if (szText == nullptr)
        return clResult;
    CCLocaleScope clLocale;
    while (*szText == ' ')
        ++szText;
    for (char* p = szText; *p != '\0'; ++p)
    {
        const char ch = *p;
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == ' ')
            continue;
        // A minus keeps the text an integer. A plus, point or exponent sends the whole text, from
        // its first character, to the decimal parser.
        if (ch == '+' || ch == '.' || ch == 'E' || ch == 'e')
        {
            // The loop has not yet looked at what follows p, so the rest still has to be cut.
            CutAtNonNumber(szText);
            clResult.bDecimal = true;
            clResult.dValue = AtofC(szText);
            return clResult;
        }
        *p = '\0';
        break;
    }
    char* pEnd = nullptr;
    const long long nValue = std::strtoll(szText, &pEnd, 10);
    // Without any digits strtoll leaves pEnd at the start, and the value stays 0.
    if (pEnd != szText)
        clResult.nValue = nValue;
    return clResult;
}

// DataToChar allocates with calloc, so its blocks have to go back through free and not delete.
struct CFreeDeleter
{
    void operator()(char* p) const { std::free(p); }
};
using CCharBlock = std::unique_ptr<char, CFreeDeleter>;

bool IsOneOf(const CStringA& strVR, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        if (strVR == code)
            return true;
    return false;
}

} // namespace

// ---- text read-out ----

CStringA CDicomTag::ValueText(bool bFullSize) const
{
    const unsigned int nSize = GetDataSize();
    const unsigned char* pData = GetData();
    if (pData == nullptr || nSize == kUndefinedValueLength)
        return CStringA();
    // The short form gives up beyond 127 bytes: a value of 128 bytes shows only this placeholder.
    if (!bFullSize && nSize > 127)
        return CStringA("(Long Size Data)");
    // The value need not end in a NUL, so the search stays within nSize. Text stops at the first
    // NUL, which also drops a NUL used as padding.
    const void* pNul = std::memchr(pData, 0, nSize);
    const size_t nText = pNul != nullptr ? static_cast<const unsigned char*>(pNul) - pData : nSize;
    std::string strBytes(reinterpret_cast<const char*>(pData), nText);
    return CStringA(strBytes.c_str());
}

// Picks the form by VR: without one the bytes decide between number and text, text VRs are shown
// as they are, sequences get a label, and binary numbers are printed one by one.
CStringA CDicomTag::DisplayText(bool bFullSize) const
{
    const unsigned int nSize = GetDataSize();
    if (nSize == 0)
        return CStringA();
    const CStringA strVR = GetVR();
    const unsigned char* pData = GetData();
    CStringA strResult;
    if (strVR.IsEmpty())
    {
        if (pData != nullptr && (nSize == 1 || nSize == 2 || nSize == 4 || nSize == 8))
        {
            // A control byte or one from 0xC9 up marks the value as binary. The bytes 2C 01 are
            // shown as 300, while 31 32 have no such byte and are shown as the text "12".
            for (unsigned int i = 0; i < nSize; ++i)
                if (pData[i] <= 0x1F || pData[i] >= 0xC9)
                {
                    strResult.Format("%d", GetIntegerValue());
                    return strResult;
                }
        }
        return ValueText(bFullSize);
    }
    if (m_clVR.IsAlphaNumeric())
    {
        if (IsOneOf(strVR, {"OB", "OW", "SQ"}))
            return CStringA(m_nGroup == 0x7FE0 && m_nElement == 0x0010 ? "(Frame Data)" : "(Sequence Data)");
        return ValueText(bFullSize);
    }
    if (strVR == "SQ")
        return CStringA("(Sequence Data)");
    if (pData == nullptr || nSize == kUndefinedValueLength)
        return CStringA();

    CCLocaleScope clLocale;
    CStringA strEntry;
    // Walks the whole entries of nWidth bytes; a remainder is left out. The print callback has to
    // fill strEntry before it is appended. Each entry brings its own trailing space, so the US
    // values 1 and 2 give "1 /2 ".
    auto join = [&](unsigned int nWidth, const char* szSeparator, auto print)
    {
        for (unsigned int i = 0; i < nSize / nWidth; ++i)
        {
            print(pData + static_cast<size_t>(i) * nWidth);
            if (i > 0)
                strResult += szSeparator;
            strResult += strEntry;
        }
    };
    if (strVR == "US")
        join(2, "/", [&](const unsigned char* p) { strEntry.Format("%d ", ReadU16(p)); });
    else if (strVR == "SS")
        join(2, "\\", [&](const unsigned char* p) { strEntry.Format("%d ", static_cast<int16_t>(ReadU16(p))); });
    else if (strVR == "UL" || strVR == "SL")
        join(4, "\\", [&](const unsigned char* p) { strEntry.Format("%d ", static_cast<int32_t>(ReadU32(p))); });
    else if (strVR == "SV")
        join(8, "\\",
             [&](const unsigned char* p)
             { strEntry.Format("%lld ", static_cast<long long>(static_cast<int64_t>(ReadU64(p)))); });
    else if (strVR == "UV")
        join(8, "\\",
             [&](const unsigned char* p) { strEntry.Format("%llu ", static_cast<unsigned long long>(ReadU64(p))); });
    else if (strVR == "FL" || strVR == "OF")
        join(4, "\\", [&](const unsigned char* p) { strEntry.Format("%f ", static_cast<double>(ReadFloat(p))); });
    else if (strVR == "FD")
        join(8, "\\",
             [&](const unsigned char* p)
             {
                 strEntry.Format("%f ", ReadDouble(p));
                 // The short form shows a NaN as zero; the full form keeps the printed text.
                 if (!bFullSize && strEntry.Find("nan") >= 0)
                     strEntry = "0.0";
             });
    else if (strVR == "AT")
    {
        // Shows the first group and element pair only: the bytes 10 00 20 00 give "0010, 0020". A
        // shorter value gives an empty text.
        if (nSize >= 4)
            strResult.Format("%04X, %04X", ReadU16(pData), ReadU16(pData + 2));
    }
    else
        strResult.Format("%d", GetIntegerValue());
    return strResult;
}

CStringA CDicomTag::DataToCString(CStringA /*strCodePage*/) const
{
    return DisplayText(false);
}

CStringA CDicomTag::DataToCStringFullSize(CStringA /*strCodePage*/) const
{
    return DisplayText(true);
}

CStringA CDicomTag::NumberStringToCSting() const
{
    CCLocaleScope clLocale;
    const CStringA strVR = GetVR();
    const unsigned int nSize = GetDataSize();
    const unsigned char* pData = GetData();
    CStringA strResult;
    const bool bValues = pData != nullptr && nSize != kUndefinedValueLength;
    // Without loaded data or with an undefined length the loop does not run, and the result stays
    // empty.
    auto each = [&](unsigned int nWidth, auto print)
    {
        for (unsigned int i = 0; bValues && i < nSize / nWidth; ++i)
            print(pData + static_cast<size_t>(i) * nWidth);
    };
    if (strVR == "SS")
        each(2, [&](const unsigned char* p) { strResult.Format("%d", static_cast<int16_t>(ReadU16(p))); });
    else if (strVR == "US")
        each(2, [&](const unsigned char* p) { strResult.Format("%d", ReadU16(p)); });
    else if (strVR == "SL" || strVR == "UL")
        each(4, [&](const unsigned char* p) { strResult.Format("%d", static_cast<int32_t>(ReadU32(p))); });
    else if (strVR == "FL" || strVR == "OF")
        each(4, [&](const unsigned char* p) { strResult.Format("%.2f", static_cast<double>(ReadFloat(p))); });
    else if (strVR == "FD")
        each(8, [&](const unsigned char* p) { strResult.Format("%.2lf", ReadDouble(p)); });
    else if (strVR == "IS" || strVR == "DS")
    {
        CStringA strText = DataToCString("ISO_IR 100");
        strText.Trim();
        const bool bDecimal = strVR == "DS";
        int nStart = 0;
        bool bFirst = true;
        // The <= lets the loop run once more when the text ends in a backslash; that last empty
        // part is then dropped. An empty part between two backslashes is kept, and in an IS value
        // it reads as 0.
        while (nStart <= strText.GetLength())
        {
            int nEnd = strText.Find('\\', nStart);
            const bool bLast = nEnd < 0;
            if (bLast)
                nEnd = strText.GetLength();
            const CStringA strPart = strText.Mid(nStart, nEnd - nStart);
            // An empty part after the last backslash (and an empty text) is dropped.
            if (!(bLast && strPart.IsEmpty()))
            {
                CStringA strValue;
                if (bDecimal)
                {
                    // Rounds to two places by way of a whole number of hundredths: 1.256 becomes
                    // 126 and then 1.26. A value that comes out whole is printed without decimals,
                    // so "1.256\2" gives "1.26\2".
                    const double dRounded = ClampToInt(AtofC(strPart) * 100.0 + 0.5) / 100.0;
                    if (dRounded == std::trunc(dRounded))
                        strValue.Format(bFirst ? "%d" : "\\%d", ClampToInt(dRounded));
                    else
                        strValue.Format(bFirst ? "%.2f" : "\\%.2f", dRounded);
                }
                else
                    strValue.Format(bFirst ? "%d" : "\\%d", std::atoi(strPart));
                strResult += strValue;
                bFirst = false;
            }
            if (bLast)
                break;
            nStart = nEnd + 1;
        }
    }
    return strResult;
}

// Writes a terminated text into the caller's buffer, cut to fit. When it returns false, the buffer
// has not been written to.
bool CDicomTag::GetTagData(char* pBuffer, unsigned int nSize) const
{
    if (pBuffer == nullptr || nSize < 2)
        return false;
    const CStringA strVR = GetVR();
    auto copyText = [&](const char* pText, size_t nText)
    {
        // The check for nSize < 2 above keeps this subtraction from wrapping. A buffer of 10 bytes
        // takes up to 8 characters, with the terminator at index 8 at the latest.
        const size_t nCopy = nText < nSize - 2 ? nText : nSize - 2;
        std::memcpy(pBuffer, pText, nCopy);
        pBuffer[nCopy] = '\0';
        return true;
    };
    auto fixedText = [&](const char* szText) { return copyText(szText, std::strlen(szText)); };
    // The labels come before the data check, so these elements return true even when their value
    // is not loaded.
    if (m_nGroup == 0x7FE0 && m_nElement == 0x0010)
        return fixedText("Image Data");
    if (IsOneOf(strVR, {"OB", "OW", "OF"}))
        return fixedText("Binary Data");
    if (strVR == "SQ")
        return fixedText("Sequence Data");
    const unsigned char* pData = GetData();
    const unsigned int nDataSize = GetDataSize();
    if (pData == nullptr || nDataSize == kUndefinedValueLength)
        return false;
    if (m_clVR.IsAlphaNumeric())
        return copyText(reinterpret_cast<const char*>(pData), nDataSize);

    CCLocaleScope clLocale;
    // Each branch first checks that the value is long enough for the bytes it reads. Only the
    // first number of a list is printed.
    if ((strVR == "SS" || strVR == "US") && nDataSize >= 2)
        std::snprintf(pBuffer, nSize, "%hd", static_cast<short>(ReadU16(pData)));
    else if ((strVR == "SL" || strVR == "UL") && nDataSize >= 4)
        std::snprintf(pBuffer, nSize, "%d", static_cast<int32_t>(ReadU32(pData)));
    else if ((strVR == "FL" || strVR == "OF") && nDataSize >= 4)
        std::snprintf(pBuffer, nSize, "%f", static_cast<double>(ReadFloat(pData)));
    else if (strVR == "FD" && nDataSize >= 8)
        std::snprintf(pBuffer, nSize, "%f", ReadDouble(pData));
    else if (strVR == "AT" && nDataSize == 2)
        std::snprintf(pBuffer, nSize, "%hd", static_cast<short>(ReadU16(pData)));
    else if (strVR == "AT" && nDataSize >= 4)
        std::snprintf(pBuffer, nSize, "%d", static_cast<int32_t>(ReadU32(pData)));
    else
        return false;
    return true;
}

CStringA CDicomTag::GetAsciiString() const
{
    return ValueText(true);
}

// The caller releases the returned text with free. An undefined length gives an empty text, and
// null means that there was no memory.
char* CDicomTag::DataToChar(bool bPersonName) const
{
    const unsigned int nSize = GetDataSize();
    return DataToChar(nSize == kUndefinedValueLength ? 0 : nSize, GetData(), bPersonName);
}

char* CDicomTag::DataToChar(unsigned int nLength, const unsigned char* pValue, bool bPersonName)
{
    // One zeroed byte more than the value, so the copy is terminated even when the value fills its
    // whole length.
    char* pText = static_cast<char*>(std::calloc(static_cast<size_t>(nLength) + 1, 1));
    if (pText == nullptr)
        return nullptr;
    if (pValue != nullptr && nLength != 0)
        std::memcpy(pText, pValue, nLength);
    if (bPersonName)
    {
        size_t nText = 0;
        for (; pText[nText] != '\0'; ++nText)
            if (pText[nText] == '^')
                pText[nText] = ' ';
        // Removes one trailing space, whether it was padding or the last caret: "A^B^" becomes "A
        // B ", then "A B".
        if (nText > 0 && pText[nText - 1] == ' ')
            pText[nText - 1] = '\0';
    }
    return pText;
}

CStringA CDicomTag::CharToCString(const char* szText, CStringA /*strCodePage*/)
{
    return CStringA(szText);
}

CStringA CDicomTag::CharToCStringSimple(const char* szText, CStringA /*strCodePage*/)
{
    return CStringA(szText);
}

// Returns a malloc copy with its terminator, which the caller frees, or null without memory.
// Group, element and code page do not affect the bytes.
char* CDicomTag::CStringToChar(unsigned short, unsigned short, CStringA strText, CStringA /*strCodePage*/)
{
    const size_t nLength = static_cast<size_t>(strText.GetLength()) + 1;
    char* pCopy = static_cast<char*>(std::malloc(nLength));
    if (pCopy != nullptr)
        std::memcpy(pCopy, static_cast<const char*>(strText), nLength);
    return pCopy;
}

char* CDicomTag::CStringToCharSimple(unsigned short nGroup, unsigned short nElement, CStringA strText,
                                     CStringA strCodePage)
{
    return CStringToChar(nGroup, nElement, strText, strCodePage);
}

// The rules of the free function, except that an empty or unnamed set gives 0 here
// where that function falls back to UTF-8.
unsigned int CDicomTag::CStringCodePageToUINTCodePage(CStringA strCodePage)
{
    if (strCodePage.IsEmpty())
        return 0;
    const unsigned int nCodePage = ::CStringCodePageToUINTCodePage(strCodePage);
    // 65001 is UTF-8, which the free function also returns as its fallback. It is kept only when
    // the text names one of these sets; otherwise the result is 0.
    if (nCodePage == 65001 && strCodePage.Find("ISO_IR 192") < 0 && strCodePage.Find("ISO 2022 IR 192") < 0 &&
        strCodePage.Find("ISO_IR 196") < 0)
        return 0;
    return nCodePage;
}

// ---- number read-out ----

namespace
{
// A little-endian integer of the value's own size (1, 2 or 4 bytes); 0 for any other.
long long BinaryInteger(const unsigned char* pData, unsigned int nSize, bool bSigned)
{
    if (pData == nullptr)
        return 0;
    switch (nSize)
    {
        case 1: return bSigned ? static_cast<signed char>(pData[0]) : pData[0];
        case 2: return bSigned ? static_cast<int16_t>(ReadU16(pData)) : ReadU16(pData);
        // The cast to long long keeps the signed case intact: with int and unsigned int as the two
        // branches, the common type would be unsigned and -1 would come out as 4294967295.
        case 4: return bSigned ? static_cast<int32_t>(ReadU32(pData)) : static_cast<long long>(ReadU32(pData));
        default: return 0;
    }
}
} // namespace

bool CDicomTag::HoldsBinaryInteger() const
{
    // Asked by every number read-out of the pixel module: the two characters are compared.
    const char* szVR = m_clVR.GetDeclaredVR();
    const bool bBinary = szVR[0] != 0 && szVR[1] != 0 && szVR[2] == 0 &&
                         ((szVR[1] == 'S' && (szVR[0] == 'S' || szVR[0] == 'U')) ||
                          (szVR[1] == 'L' && (szVR[0] == 'S' || szVR[0] == 'U')));
    // GetVR is asked only when the declared VR is not SS, US, SL or UL. An element without a VR
    // counts as binary and is read by its size.
    return bBinary || GetVR().IsEmpty();
}

int CDicomTag::GetIntegerValue() const
{
    // Binary values are read as signed here whatever the VR: the bytes FF FF give -1, where
    // GetUIntegerValue gives 65535.
    if (HoldsBinaryInteger())
        return static_cast<int>(BinaryInteger(GetData(), GetDataSize(), true));
    return AsciiToInteger();
}

unsigned int CDicomTag::GetUIntegerValue() const
{
    if (HoldsBinaryInteger())
        return static_cast<unsigned int>(BinaryInteger(GetData(), GetDataSize(), false));
    // Text is read as a signed number first and then wraps, so "-1" gives 4294967295.
    return static_cast<unsigned int>(AsciiToInteger());
}

double CDicomTag::GetDecimalValue() const
{
    const unsigned char* pData = GetData();
    if (pData == nullptr || !IsOneOf(m_clVR.GetDeclaredVR(), {"FL", "OF", "FD"}))
        return 0.0;
    // The size picks the width, not the VR. A value of another size, such as a list of several
    // numbers, gives 0.0.
    switch (GetDataSize())
    {
        case 8: return ReadDouble(pData);
        case 4: return ReadFloat(pData);
        default: return 0.0;
    }
}

int CDicomTag::AsciiToInteger() const
{
    int nValue = 0;
    double dValue = 0.0;
    // Tries the element as IS, then as DS cut to a whole number ("2.9" gives 2). Any other VR
    // gives 0.
    if (AsciiToInteger(nValue))
        return nValue;
    return AsciiToDouble(dValue) ? ClampToInt(dValue) : 0;
}

namespace
{
// The value text read by one of the parsers, when the element's VR is szVR.
template <typename T, typename F> bool ParseValueText(const CDicomTag& clTag, const char* szVR, T& value, F parse)
{
    // On a VR mismatch the value is left untouched, so callers can try another VR or keep their
    // default.
    if (clTag.GetVR() != szVR)
        return false;
    // The numbers of a header are short: their text is copied onto the stack, not the heap.
    const unsigned int nSize = clTag.GetDataSize();
    const unsigned int nLength = nSize == kUndefinedValueLength ? 0 : nSize;
    char szSmall[64];
    // Strictly less leaves room for the terminator: 63 bytes fit on the stack, 64 go to the heap.
    if (nLength < sizeof(szSmall))
    {
        const bool bData = nLength != 0 && clTag.GetData() != nullptr;
        if (bData)
            std::memcpy(szSmall, clTag.GetData(), nLength);
        // Missing data becomes an empty text, which is still parsed and reported as true.
        szSmall[bData ? nLength : 0] = '\0';
        value = static_cast<T>(parse(szSmall));
        return true;
    }
    CCharBlock pText(clTag.DataToChar(false));
    if (!pText)
        return false;
    value = static_cast<T>(parse(pText.get()));
    return true;
}
} // namespace

// True tells that the VR is IS, not that digits were found: an IS value of "abc" gives true and 0.
bool CDicomTag::AsciiToInteger(int& nValue) const
{
    return ParseValueText(*this, "IS", nValue, [](char* sz) { return AsciiToInteger(sz); });
}

unsigned int CDicomTag::AsciiToUInteger() const
{
    unsigned int nValue = 0;
    double dValue = 0.0;
    if (ParseValueText(*this, "IS", nValue, [](char* sz) { return AsciiToUInteger(sz); }))
        return nValue;
    return AsciiToDouble(dValue) ? DoubleToUInt(dValue) : 0;
}

// Reads SH elements only and gives 0 for others. The parsed int is narrowed to 16 bits, so "70000"
// becomes 4464.
short CDicomTag::AsciiToShort() const
{
    short nValue = 0;
    ParseValueText(*this, "SH", nValue, [](char* sz) { return AsciiToInteger(sz); });
    return nValue;
}

double CDicomTag::AsciiToDouble() const
{
    double dValue = 0.0;
    AsciiToDouble(dValue);
    return dValue;
}

bool CDicomTag::AsciiToDouble(double& dValue) const
{
    return ParseValueText(*this, "DS", dValue, [](char* sz) { return AsciiToDouble(sz); });
}

int CDicomTag::AsciiToInteger(char* szText)
{
    const CIntegerText clText = ReadIntegerText(szText);
    if (clText.bDecimal)
        return ClampToInt(clText.dValue);
    // The 64-bit value saturates at the int limits: "2147483648" gives 2147483647.
    return clText.nValue > INT_MAX ? INT_MAX : (clText.nValue < INT_MIN ? INT_MIN : static_cast<int>(clText.nValue));
}

unsigned int CDicomTag::AsciiToUInteger(char* szText)
{
    const CIntegerText clText = ReadIntegerText(szText);
    if (clText.bDecimal)
        return DoubleToUInt(clText.dValue);
    // Negative texts wrap as "%u" reads them; larger ones saturate.
    if (clText.nValue > static_cast<long long>(UINT_MAX))
        return UINT_MAX;
    return static_cast<unsigned int>(clText.nValue);
}

// Cuts the caller's text in place, and so reads only the first value of a list.
double CDicomTag::AsciiToDouble(char* szText)
{
    if (szText == nullptr)
        return 0.0;
    CCLocaleScope clLocale;
    CutAtNonNumber(szText);
    return AtofC(szText);
}

// ---- value changes ----

namespace
{
// Copies the number in the host's byte order, while the readers above take little-endian bytes, so
// the two agree on a little-endian host. Null without memory.
template <typename T> unsigned char* NumberBlock(T value)
{
    unsigned char* pBlock = static_cast<unsigned char*>(std::malloc(sizeof(T)));
    if (pBlock != nullptr)
        std::memcpy(pBlock, &value, sizeof(T));
    return pBlock;
}
} // namespace

// Each overload accepts one VR and needs a value to be present already. The block is allocated
// before Set is called, so the old value stays when memory runs out. The new single number
// replaces the whole value, including a list.
#define LUMORA_MODIFY_VALUE(Type, VR)                                                                                  \
    bool CDicomTag::ModifyValue(Type value)                                                                            \
    {                                                                                                                  \
        if (GetVR() != VR || GetData() == nullptr)                                                                     \
            return false;                                                                                              \
        unsigned char* pBlock = NumberBlock(value);                                                                    \
        if (pBlock == nullptr)                                                                                         \
            return false;                                                                                              \
        m_clData.Set(sizeof(Type), 0, pBlock);                                                                         \
        return true;                                                                                                   \
    }

// The argument's C++ type picks the overload and with it the VR: a plain literal such as 5 is an
// int and changes SL elements only, so a US element needs an unsigned short.
LUMORA_MODIFY_VALUE(short, "SS")
LUMORA_MODIFY_VALUE(int, "SL")
LUMORA_MODIFY_VALUE(unsigned short, "US")
LUMORA_MODIFY_VALUE(unsigned int, "UL")
LUMORA_MODIFY_VALUE(float, "FL")
LUMORA_MODIFY_VALUE(double, "FD")

#undef LUMORA_MODIFY_VALUE

bool CDicomTag::ModifyValue(const char* pValue, unsigned int nLength)
{
    if (pValue == nullptr || nLength == 0 || !(m_clVR.IsAlphaNumeric() || m_clVR.IsBinary()))
        return false;
    return InstallCopy(reinterpret_cast<const unsigned char*>(pValue), nLength);
}

bool CDicomTag::ReplaceValue(unsigned char* pValue, unsigned int nLength)
{
    // The undefined length is a marker and not a size, so it is refused. On false, pValue has not
    // been passed on and remains with the caller.
    if (pValue == nullptr || nLength == 0 || nLength == kUndefinedValueLength || !m_clVR.IsBinary())
        return false;
    // The pointer itself is handed over, without a copy made here. The length goes in as the
    // second argument, where the number setters above use the first.
    m_clData.Set(0, nLength, pValue);
    return true;
}

bool CDicomTag::InsertAdditionalData(const unsigned char* pValue, unsigned int nLength)
{
    if (pValue == nullptr || nLength == 0 || !m_clVR.IsBinary())
        return false;
    return m_clData.InsertAdditionalData(pValue, nLength);
}

// No VR is checked here, unlike in the setters above, so the caller has to pass bytes that suit
// the element.
void CDicomTag::UpdateData(const void* pValue, unsigned int nLength)
{
    m_clData.Update(pValue, nLength);
}

// ---- construction from text of a given VR ----

CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement, const CStringA& strVR, const CStringA& strValue,
                     const CStringA& strCodePage)
{
    if (CDicomVR::IsAlphaNumeric(strVR))
    {
        // The given VR is not passed in here, so it has to be set afterwards, before the length
        // field is chosen.
        CreateFromText(nGroup, nElement, strValue, strCodePage);
        m_clVR.SetVR(strVR);
        // The length field follows the VR given, not the dictionary's (a UT value of an LO tag).
        const unsigned int nSize = GetDataSize();
        // Moves the length from the short to the long field when the VR needs it: a UT value of 10
        // bytes goes from short 10 to short 0 and long 10. The size was read beforehand, as the
        // short length is cleared first.
        if (m_clData.GetShortSize() != 0 && HasLongSizeData())
        {
            m_clData.SetShortSize(0);
            m_clData.SetLongSize(nSize);
        }
        return;
    }
    CCLocaleScope clLocale;
    unsigned char aBytes[8] = {};
    unsigned int nSize = 0;
    // The argument's type decides the stored length, so callers pass exactly the type of the VR: 2
    // bytes for SS and US, 4 for FL, SL and UL, 8 for FD, which is all that aBytes holds.
    auto store = [&](auto value)
    {
        std::memcpy(aBytes, &value, sizeof value);
        nSize = sizeof value;
    };
    if (strVR == "FL" || strVR == "OF")
    {
        float fValue = 0;
        // A text that is not a number leaves the 0 set above, so the element is still created. Of
        // a list only the first value is read.
        std::sscanf(strValue, "%f", &fValue);
        store(fValue);
    }
    else if (strVR == "FD")
    {
        double dValue = 0;
        std::sscanf(strValue, "%lf", &dValue);
        store(dValue);
    }
    else if (strVR == "SL")
        store(static_cast<int32_t>(ClampToInt(static_cast<double>(std::strtoll(strValue, nullptr, 10)))));
    else if (strVR == "SS")
    {
        short nValue = 0;
        std::sscanf(strValue, "%hd", &nValue);
        store(nValue);
    }
    else if (strVR == "UL")
        store(static_cast<uint32_t>(std::strtoul(strValue, nullptr, 10)));
    else if (strVR == "US")
    {
        unsigned short nValue = 0;
        std::sscanf(strValue, "%hu", &nValue);
        store(nValue);
    }
    else
        return;
    // Reached only for the number VRs above; with any other binary VR the constructor has returned
    // without calling Create. The VR is set last, so that the one given applies.
    Create(nGroup, nElement, nSize, aBytes);
    m_clVR.SetVR(strVR);
}
