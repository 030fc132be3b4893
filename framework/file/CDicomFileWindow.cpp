// Window entries per frame, in stored pixel units, and their conversion to rescaled units.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Integer part toward zero, kept inside the 32-bit range (pixel ranges of 32-bit data can
// make doubled limits overflow).
int32_t ToInt(double v)
{
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // The minimum is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign applies.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Takes the integer limits worked out in 64 bits and clamps them instead of letting them wrap.
int32_t ToInt(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A zero slope counts as 1, so callers can divide by the result; a negative slope keeps its sign.
inline double UsableSlope(double s)
{
    return s == 0.0 ? 1.0 : s;
}

} // namespace

// Fills one window entry from the header's window if there is one, otherwise from the pixel range.
// Note that the maximum comes before the minimum here, the reverse of SetMinMaxValues.
void CDicomFile::CreateWindowValues(uint32_t nFrame, int32_t nMax, int32_t nMin)
{
    WaitForSingleObject(m_hWindowMutex, -1);
    UpdateWindowModule(*this);
    int64_t low = nMin, high = nMax;
    // Non-negative data below 256 gets the whole 8-bit range: limits 10 and 200 become 0 and 255,
    // so the fallback centre is 127 and the width 256.
    if (nMin >= 0 && nMax < 256)
    {
        low = 0;
        high = 255;
    }
    if (m_vDataWindow.empty())
    {
        // The mutex is released by hand, so every return path needs its own release.
        ReleaseMutex(m_hWindowMutex);
        return;
    }
    // A frame past the end shares the last entry. The empty check above keeps size() - 1 from
    // wrapping.
    size_t idx = std::min<size_t>(nFrame, m_vDataWindow.size() - 1);
    tagWINDOW_DATA& e = m_vDataWindow[idx];
    // Both ends count, and the full 32-bit range gives 4294967296, which is why this is done in 64
    // bits.
    int64_t range = high - low + 1;
    e.nMinWindowCenter = ToInt(low);
    e.nMinWindowWidth = 0;
    e.bExist = WindowExist(idx);
    int64_t middle = low + (high - low) / 2;
    int32_t nCenter, nWidth;
    double c = 0, w = 0;
    if (e.bExist && GetHeaderWindow(static_cast<unsigned long>(idx), c, w))
    {
        // The header's window is in modality units.
        if (HasRescale(idx))
        {
            // Inverts the rescale: centre 40 and width 400 with slope 2 and intercept -1024 become
            // 532 and 200. The width ignores the intercept and the slope's sign.
            const double s = UsableSlope(GetRescaleSlope(idx)), b = GetRescaleIntercept(idx);
            c = (c - b) / s;
            w = w / std::fabs(s);
        }
        nCenter = ToInt(c);
        // Truncation can turn a narrow width such as 0.5 into 0, so 1 is the floor.
        nWidth = std::max(1, ToInt(w));
    }
    else
    {
        nCenter = ToInt(middle);
        nWidth = ToInt(range);
    }
    // Current and default values are set together, so calling this again also replaces a window
    // changed in the meantime.
    e.nWindowCenter = e.nDefWindowCenter = nCenter;
    e.nWindowWidth = e.nDefWindowWidth = nWidth;
    e.nMaxWindowCenter = ToInt(2 * high);
    e.nMaxWindowWidth = ToInt(2 * range);
    ReleaseMutex(m_hWindowMutex);
}

void CDicomFile::CreateWindowValues(uint32_t nFrame)
{
    // Two zero limits are taken as no known range, and the entry is left as it was.
    if (m_nMinValue != 0 || m_nMaxValue != 0)
        CreateWindowValues(nFrame, m_nMaxValue, m_nMinValue);
}

void CDicomFile::SetMinMaxValues(int32_t nMin, int32_t nMax)
{
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
}

namespace
{

// Decodes by VR when it is US or SS, otherwise by length. On false, nValue is untouched.
bool ReadPixelValue(CDicomTag* lpTag, bool bSmallest, int& nValue)
{
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return false;
    const unsigned char* p = lpTag->GetData();
    unsigned int n = lpTag->GetDataSize();
    CStringA strVR = lpTag->GetVR();
    uint16_t u16 = 0;
    // Copied rather than cast, since the element's bytes need not be aligned.
    if (n >= 2)
        memcpy(&u16, p, 2);
    if (strVR == "US" && n >= 2)
        nValue = u16;
    else if (strVR == "SS" && n >= 2)
        nValue = static_cast<int16_t>(u16);
    else if (strVR == "US" || strVR == "SS")
        return false;
    else if (n == 2)
        nValue = bSmallest ? static_cast<int16_t>(u16) : u16;
    else if (n == 4)
    {
        // Four-byte values are read as signed for both the smallest and the largest value.
        int32_t v;
        memcpy(&v, p, 4);
        nValue = v;
    }
    else
        return false;
    return true;
}

} // namespace

// The second element is tried only when the first is absent, not when its value cannot be read.
bool CDicomFile::GetSmallestPixelValue(int& nValue)
{
    CDicomTag* lpTag = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0106));
    if (lpTag == nullptr)
        lpTag = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0104));
    return ReadPixelValue(lpTag, true, nValue);
}

// Same fallback as for the smallest value, but two bytes of another VR are read unsigned: FFFF
// gives 65535 here and -1 there.
bool CDicomFile::GetLargestPixelValue(int& nValue)
{
    CDicomTag* lpTag = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0107));
    if (lpTag == nullptr)
        lpTag = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0105));
    return ReadPixelValue(lpTag, false, nValue);
}

// Rescaled to stored units, in place: centre 100 with slope 2 and intercept -50 becomes 75.
// Without a rescale both values stay as passed.
void CDicomFile::GetTrueWindowValues(uint64_t nFrame, int& nCenter, int& nWidth)
{
    if (!HasRescale(nFrame))
        return;
    double s = UsableSlope(GetRescaleSlope(nFrame)), b = GetRescaleIntercept(nFrame);
    nCenter = ToInt((nCenter - b) / s);
    nWidth = ToInt(std::fabs(nWidth / s));
}

// The opposite direction to GetTrueWindowValues. Both truncate, so a round trip can drift: stored
// centre 3 with slope 0.5 and intercept 0 gives 1, which converts back to 2.
void CDicomFile::GetSlopedWindowValues(uint64_t nFrame, int& nCenter, int& nWidth)
{
    if (!HasRescale(nFrame))
        return;
    double s = UsableSlope(GetRescaleSlope(nFrame)), b = GetRescaleIntercept(nFrame);
    nCenter = ToInt(b + nCenter * s);
    nWidth = ToInt(std::fabs(nWidth * s));
}

int32_t CDicomFile::GetSlopedWindowCenter(uint64_t nFrame, int nCenter)
{
    if (!HasRescale(nFrame))
        return nCenter;
    return ToInt(GetRescaleIntercept(nFrame) + nCenter * UsableSlope(GetRescaleSlope(nFrame)));
}

// A width is a distance, so the intercept plays no part and a negative slope still yields a
// positive width.
int32_t CDicomFile::GetSlopedWindowWidth(uint64_t nFrame, int nWidth)
{
    if (!HasRescale(nFrame))
        return nWidth;
    return ToInt(std::fabs(nWidth * UsableSlope(GetRescaleSlope(nFrame))));
}

// These getters return the centre in rescaled units, and 0 for a frame without an entry; they do
// not fall back to the last entry as CreateWindowValues does.
#define LUMORA_WINDOW_CENTRE_GETTER(Name, Field)                                                                       \
    int32_t CDicomFile::Name(uint64_t nFrame)                                                                          \
    {                                                                                                                  \
        if (nFrame >= m_vDataWindow.size())                                                                            \
            return 0;                                                                                                  \
        return GetSlopedWindowCenter(nFrame, m_vDataWindow[nFrame].Field);                                             \
    }
LUMORA_WINDOW_CENTRE_GETTER(GetWindowCenter, nWindowCenter)
LUMORA_WINDOW_CENTRE_GETTER(GetDefWindowCenter, nDefWindowCenter)
LUMORA_WINDOW_CENTRE_GETTER(GetMinWindowCenter, nMinWindowCenter)
LUMORA_WINDOW_CENTRE_GETTER(GetMaxWindowCenter, nMaxWindowCenter)
#undef LUMORA_WINDOW_CENTRE_GETTER

#define LUMORA_WINDOW_WIDTH_GETTER(Name, Field)                                                                        \
    int32_t CDicomFile::Name(uint64_t nFrame)                                                                          \
    {                                                                                                                  \
        return nFrame < m_vDataWindow.size() ? m_vDataWindow[nFrame].Field : 0;                                        \
    }
LUMORA_WINDOW_WIDTH_GETTER(GetWindowWidth, nWindowWidth)
LUMORA_WINDOW_WIDTH_GETTER(GetDefWindowWidth, nDefWindowWidth)
LUMORA_WINDOW_WIDTH_GETTER(GetMinWindowWidth, nMinWindowWidth)
LUMORA_WINDOW_WIDTH_GETTER(GetMaxWindowWidth, nMaxWindowWidth)
#undef LUMORA_WINDOW_WIDTH_GETTER

bool CDicomFile::ShowsInverted(bool bMonochrome1)
{
    CDicomTag* lpShape = CDicomHeader::GetTag(static_cast<unsigned short>(0x2050), static_cast<unsigned short>(0x0020));
    if (lpShape == nullptr || lpShape->GetData() == nullptr)
        return bMonochrome1;
    // Built with an explicit length because the element's data need not end in a null byte.
    std::string text(reinterpret_cast<const char*>(lpShape->GetData()), lpShape->GetDataSize());
    // DICOM pads text to an even length, so the seven letters of INVERSE arrive with a trailing
    // byte that would defeat the comparison.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    if (text == "INVERSE")
        return true;
    if (text == "IDENTITY")
        return false;
    // Unrecognised text is treated like a missing element.
    return bMonochrome1;
}

// Prefers the bit depth stated in the table's descriptor and otherwise derives one from the
// largest entry; the result lies between 8 and 16.
int CDicomFile::GetVOILUTBits(unsigned long nIndex, const std::vector<int>& vEntries)
{
    int nBits = 0;
    CDicomTag* lpSeq = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3010));
    // An index beyond the sequence gives a null item, which leads to the derived depth rather than
    // a failure.
    CDicomTag* lpItem = lpSeq != nullptr && nIndex < lpSeq->GetSQTagCount() ? lpSeq->GetSQTag(nIndex) : nullptr;
    CDicomTag* lpDesc = lpItem != nullptr
                            ? lpItem->GetSQTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3002))
                            : nullptr;
    // The descriptor holds three 16-bit values; the depth is the third, at byte offset 4.
    if (lpDesc != nullptr && lpDesc->GetData() != nullptr && lpDesc->GetDataSize() == 6)
    {
        uint16_t v;
        memcpy(&v, lpDesc->GetData() + 4, 2);
        nBits = v;
    }
    if (nBits >= 8 && nBits <= 16)
        return nBits;
    // Starting from 0 means an empty table ends up at 8 bits.
    int nMax = 0;
    for (int e : vEntries)
        nMax = std::max(nMax, e);
    nBits = 8;
    // Finds the smallest depth that holds the largest entry: 255 stays at 8, 256 needs 9 and 4095
    // needs 12. Larger values stop at 16.
    while (nBits < 16 && nMax >= (1 << nBits))
        ++nBits;
    return nBits;
}
