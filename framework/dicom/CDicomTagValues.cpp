// Value read-out, number conversions and typed value changes of CDicomTag.

#include "dicom/CDicomTag.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

namespace
{
constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;

// Numbers in element values are read and printed the C way whatever the process locale
// is; the switch is per thread.
class CCLocaleScope
{
public:
    CCLocaleScope()
    {
        static const locale_t s_hLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        m_hPrevious = s_hLocale != static_cast<locale_t>(nullptr) ? uselocale(s_hLocale) : static_cast<locale_t>(nullptr);
    }
    ~CCLocaleScope()
    {
        if (m_hPrevious != static_cast<locale_t>(nullptr))
            uselocale(m_hPrevious);
    }
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    locale_t m_hPrevious;
};

uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ReadU64(const unsigned char* p)
{
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

float ReadFloat(const unsigned char* p)
{
    const uint32_t nBits = ReadU32(p);
    float fValue;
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

void CutAtNonNumber(char* szText)
{
    for (char* p = szText; *p != '\0'; ++p)
        if (!IsNumberChar(*p))
        {
            *p = '\0';
            return;
        }
}

// Leading blanks skipped; true and the start of a plain integer text, or false with the
// decimal text cut in place.
bool PrepareInteger(char*& szText)
{
    while (*szText == ' ')
        ++szText;
    for (char* p = szText; *p != '\0'; ++p)
    {
        const char ch = *p;
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == ' ')
            continue;
        if (ch == '+' || ch == '.' || ch == 'E' || ch == 'e')
        {
            CutAtNonNumber(szText);
            return false;
        }
        *p = '\0';
        break;
    }
    return true;
}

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
    if (pData == nullptr || nSize == kUndefinedLength)
        return CStringA();
    if (!bFullSize && nSize > 127)
        return CStringA("(Long Size Data)");
    const void* pNul = std::memchr(pData, 0, nSize);
    const size_t nText = pNul != nullptr ? static_cast<const unsigned char*>(pNul) - pData : nSize;
    std::string strBytes(reinterpret_cast<const char*>(pData), nText);
    return CStringA(strBytes.c_str());
}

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
    if (pData == nullptr || nSize == kUndefinedLength)
        return CStringA();

    CCLocaleScope clLocale;
    CStringA strEntry;
    auto join = [&](unsigned int nWidth, const char* szSeparator, auto print) {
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
        join(8, "\\", [&](const unsigned char* p) {
            strEntry.Format("%lld ", static_cast<long long>(static_cast<int64_t>(ReadU64(p))));
        });
    else if (strVR == "UV")
        join(8, "\\", [&](const unsigned char* p) {
            strEntry.Format("%llu ", static_cast<unsigned long long>(ReadU64(p)));
        });
    else if (strVR == "FL" || strVR == "OF")
        join(4, "\\", [&](const unsigned char* p) { strEntry.Format("%f ", static_cast<double>(ReadFloat(p))); });
    else if (strVR == "FD")
        join(8, "\\", [&](const unsigned char* p) {
            strEntry.Format("%f ", ReadDouble(p));
            if (!bFullSize && strEntry.Find("nan") >= 0)
                strEntry = "0.0";
        });
    else if (strVR == "AT")
    {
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
    const bool bValues = pData != nullptr && nSize != kUndefinedLength;
    auto each = [&](unsigned int nWidth, auto print) {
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
                    const double dRounded = ClampToInt(std::atof(strPart) * 100.0 + 0.5) / 100.0;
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

bool CDicomTag::GetTagData(char* pBuffer, unsigned int nSize) const
{
    if (pBuffer == nullptr || nSize < 2)
        return false;
    const CStringA strVR = GetVR();
    auto copyText = [&](const char* pText, size_t nText) {
        const size_t nCopy = nText < nSize - 2 ? nText : nSize - 2;
        std::memcpy(pBuffer, pText, nCopy);
        pBuffer[nCopy] = '\0';
        return true;
    };
    auto fixedText = [&](const char* szText) { return copyText(szText, std::strlen(szText)); };
    if (m_nGroup == 0x7FE0 && m_nElement == 0x0010)
        return fixedText("Image Data");
    if (IsOneOf(strVR, {"OB", "OW", "OF"}))
        return fixedText("Binary Data");
    if (strVR == "SQ")
        return fixedText("Sequence Data");
    const unsigned char* pData = GetData();
    const unsigned int nDataSize = GetDataSize();
    if (pData == nullptr || nDataSize == kUndefinedLength)
        return false;
    if (m_clVR.IsAlphaNumeric())
        return copyText(reinterpret_cast<const char*>(pData), nDataSize);

    CCLocaleScope clLocale;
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

char* CDicomTag::DataToChar(bool bPersonName) const
{
    const unsigned int nSize = GetDataSize();
    return DataToChar(nSize == kUndefinedLength ? 0 : nSize, GetData(), bPersonName);
}

char* CDicomTag::DataToChar(unsigned int nLength, const unsigned char* pValue, bool bPersonName)
{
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

unsigned int CDicomTag::CStringCodePageToUINTCodePage(CStringA strCodePage)
{
    struct CRule
    {
        std::initializer_list<const char*> terms;
        unsigned int nCodePage;
    };
    static const CRule s_rules[] = {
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
        {{"ISO_IR 166", "ISO 2022 IR 166"}, 874},
        {{"ISO_IR 13", "ISO 2022 IR 13", "ISO_IR 14", "ISO 2022 IR 14"}, 932},
        {{"ISO_IR 87", "ISO 2022 IR 87", "ISO_IR 159", "ISO 2022 IR 159"}, 50222},
    };
    if (strCodePage.IsEmpty())
        return 0;
    for (const CRule& rule : s_rules)
        for (const char* szTerm : rule.terms)
            if (strCodePage.Find(szTerm) >= 0)
                return rule.nCodePage;
    return 0;
}

// ---- number read-out ----

int CDicomTag::GetIntegerValue() const
{
    if (IsOneOf(m_clVR.GetDeclaredVR(), {"SS", "US", "SL", "UL"}) || GetVR().IsEmpty())
    {
        const unsigned char* pData = GetData();
        if (pData == nullptr)
            return 0;
        switch (GetDataSize())
        {
        case 1:
            return static_cast<signed char>(pData[0]);
        case 2:
            return static_cast<int16_t>(ReadU16(pData));
        case 4:
            return static_cast<int32_t>(ReadU32(pData));
        default:
            return 0;
        }
    }
    return AsciiToInteger();
}

unsigned int CDicomTag::GetUIntegerValue() const
{
    if (IsOneOf(m_clVR.GetDeclaredVR(), {"SS", "US", "SL", "UL"}) || GetVR().IsEmpty())
    {
        const unsigned char* pData = GetData();
        if (pData == nullptr)
            return 0;
        switch (GetDataSize())
        {
        case 1:
            return pData[0];
        case 2:
            return ReadU16(pData);
        case 4:
            return ReadU32(pData);
        default:
            return 0;
        }
    }
    return static_cast<unsigned int>(AsciiToInteger());
}

double CDicomTag::GetDecimalValue() const
{
    const unsigned char* pData = GetData();
    if (pData == nullptr || !IsOneOf(m_clVR.GetDeclaredVR(), {"FL", "OF", "FD"}))
        return 0.0;
    switch (GetDataSize())
    {
    case 8:
        return ReadDouble(pData);
    case 4:
        return ReadFloat(pData);
    default:
        return 0.0;
    }
}

int CDicomTag::AsciiToInteger() const
{
    const CStringA strVR = GetVR();
    if (strVR != "IS" && strVR != "DS")
        return 0;
    CCharBlock pText(DataToChar(false));
    if (!pText)
        return 0;
    return strVR == "IS" ? AsciiToInteger(pText.get()) : ClampToInt(AsciiToDouble(pText.get()));
}

bool CDicomTag::AsciiToInteger(int& nValue) const
{
    if (GetVR() != "IS")
        return false;
    CCharBlock pText(DataToChar(false));
    if (!pText)
        return false;
    nValue = AsciiToInteger(pText.get());
    return true;
}

unsigned int CDicomTag::AsciiToUInteger() const
{
    const CStringA strVR = GetVR();
    if (strVR != "IS" && strVR != "DS")
        return 0;
    CCharBlock pText(DataToChar(false));
    if (!pText)
        return 0;
    return strVR == "IS" ? AsciiToUInteger(pText.get()) : DoubleToUInt(AsciiToDouble(pText.get()));
}

short CDicomTag::AsciiToShort() const
{
    if (GetVR() != "SH")
        return 0;
    CCharBlock pText(DataToChar(false));
    return pText ? static_cast<short>(AsciiToInteger(pText.get())) : 0;
}

double CDicomTag::AsciiToDouble() const
{
    double dValue = 0.0;
    AsciiToDouble(dValue);
    return dValue;
}

bool CDicomTag::AsciiToDouble(double& dValue) const
{
    if (GetVR() != "DS")
        return false;
    CCharBlock pText(DataToChar(false));
    if (!pText)
        return false;
    dValue = AsciiToDouble(pText.get());
    return true;
}

int CDicomTag::AsciiToInteger(char* szText)
{
    if (szText == nullptr)
        return 0;
    CCLocaleScope clLocale;
    if (!PrepareInteger(szText))
        return ClampToInt(std::atof(szText));
    char* pEnd = nullptr;
    errno = 0;
    const long long nValue = std::strtoll(szText, &pEnd, 10);
    if (pEnd == szText)
        return 0;
    return nValue > INT_MAX ? INT_MAX : (nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue));
}

unsigned int CDicomTag::AsciiToUInteger(char* szText)
{
    if (szText == nullptr)
        return 0;
    CCLocaleScope clLocale;
    if (!PrepareInteger(szText))
        return DoubleToUInt(std::atof(szText));
    char* pEnd = nullptr;
    const long long nValue = std::strtoll(szText, &pEnd, 10);
    if (pEnd == szText)
        return 0;
    // Negative texts wrap as "%u" reads them; larger ones saturate.
    if (nValue > static_cast<long long>(UINT_MAX))
        return UINT_MAX;
    return static_cast<unsigned int>(nValue);
}

double CDicomTag::AsciiToDouble(char* szText)
{
    if (szText == nullptr)
        return 0.0;
    CCLocaleScope clLocale;
    CutAtNonNumber(szText);
    return std::atof(szText);
}

// ---- value changes ----

namespace
{
template <typename T>
unsigned char* NumberBlock(T value)
{
    unsigned char* pBlock = static_cast<unsigned char*>(std::malloc(sizeof(T)));
    if (pBlock != nullptr)
        std::memcpy(pBlock, &value, sizeof(T));
    return pBlock;
}
} // namespace

#define LUMORA_MODIFY_VALUE(Type, VR)                                 \
    bool CDicomTag::ModifyValue(Type value)                           \
    {                                                                 \
        if (GetVR() != VR || GetData() == nullptr)                    \
            return false;                                             \
        unsigned char* pBlock = NumberBlock(value);                   \
        if (pBlock == nullptr)                                        \
            return false;                                             \
        m_clData.Set(sizeof(Type), 0, pBlock);                        \
        return true;                                                  \
    }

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
    if (pValue == nullptr || nLength == 0 || nLength == kUndefinedLength || !m_clVR.IsBinary())
        return false;
    m_clData.Set(0, nLength, pValue);
    return true;
}

bool CDicomTag::InsertAdditionalData(const unsigned char* pValue, unsigned int nLength)
{
    if (pValue == nullptr || nLength == 0 || !m_clVR.IsBinary())
        return false;
    return m_clData.InsertAdditionalData(pValue, nLength);
}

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
        CreateFromText(nGroup, nElement, strValue, strCodePage);
        m_clVR.SetVR(strVR);
        return;
    }
    CCLocaleScope clLocale;
    unsigned char aBytes[8] = {};
    unsigned int nSize = 0;
    auto store = [&](auto value) {
        std::memcpy(aBytes, &value, sizeof value);
        nSize = sizeof value;
    };
    if (strVR == "FL" || strVR == "OF")
    {
        float fValue = 0;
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
    Create(nGroup, nElement, nSize, aBytes);
    m_clVR.SetVR(strVR);
}
