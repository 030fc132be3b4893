// Frame geometry and display attributes: the top level first, then the frame's item of
// the per-frame functional groups, then the shared functional groups.
#include "dicom/CDicomHeader.h"
#include "core/Portability.h"

#include "dicom/CDicomTag.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Upper bound of 1048576 entries for the per-frame vectors filled by SetupPixelSpacing and
// SetupSliceThickness, so a huge frame count in a header can't drive unbounded allocation. Frames
// past the bound get no entry, and the GetOrg getters return false for them.
constexpr uint64_t kMaxFrames = 1u << 20;

bool HasValue(CDicomTag* lpTag)
{
    return lpTag != nullptr && lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr;
}

} // namespace

// Only the six upper-case letters have an opposite. The 0 for any other character lets the label
// parser drop separators, padding and lower-case letters.
char CDicomHeader::OppositeDirection(char ch)
{
    switch (ch)
    {
        case 'A': return 'P';
        case 'P': return 'A';
        case 'L': return 'R';
        case 'R': return 'L';
        case 'H': return 'F';
        case 'F': return 'H';
        default: return 0;
    }
}

// Looks up an attribute from the most general place to the most specific fallback chain: a
// top-level element wins for all frames, then the item of the per-frame groups at index nFrame,
// then item 0 of the shared groups. bDecisive matters only when nFrame lies beyond the per-frame
// items.
CDicomTag* CDicomHeader::FunctionalTag(unsigned long nFrame, unsigned short nSeqGroup, unsigned short nSeqElement,
                                       unsigned short nGroup, unsigned short nElement, bool bDecisive)
{
    CDicomTag* lpTop = GetTag(nGroup, nElement);
    if (lpTop != nullptr)
        return lpTop;
    CDicomTag* lpPerFrame = GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9230));
    if (lpPerFrame != nullptr)
    {
        // With 10 per-frame items and nFrame 12, a decisive lookup ends here with null, while a
        // non-decisive one goes on to the shared groups. An item that exists but lacks the
        // attribute falls through to the shared groups in both cases.
        if (nFrame >= lpPerFrame->GetSQTagCount())
        {
            if (bDecisive)
                return nullptr;
        }
        else
        {
            CDicomTag* lpTag =
                GetTagInItem(lpPerFrame->GetSQTag(nFrame), nSeqGroup, nSeqElement, nGroup, nElement, false);
            if (lpTag != nullptr)
                return lpTag;
        }
    }
    CDicomTag* lpShared = GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9229));
    if (lpShared == nullptr || lpShared->GetSQTagCount() == 0)
        return nullptr;
    return GetTagInItem(lpShared->GetSQTag(0ul), nSeqGroup, nSeqElement, nGroup, nElement, false);
}

CDicomTag* CDicomHeader::GetPixelSpacingTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9110, 0x0028, 0x0030, true);
}

CDicomTag* CDicomHeader::GetImagePositionTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0020, 0x9113, 0x0020, 0x0032, true);
}

// Falls back to the volume form of the orientation, read from item 0 of the shared groups only,
// once the ordinary plane orientation can't be found in any of the usual places.
CDicomTag* CDicomHeader::GetImageOrientationTag(unsigned long nFrame)
{
    CDicomTag* lpTag = FunctionalTag(nFrame, 0x0020, 0x9116, 0x0020, 0x0037, true);
    if (lpTag != nullptr)
        return lpTag;
    CDicomTag* lpShared = GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9229));
    if (lpShared == nullptr || lpShared->GetSQTagCount() == 0)
        return nullptr;
    return GetTagInItem(lpShared->GetSQTag(0ul), 0x0020, 0x930F, 0x0020, 0x9302, false);
}

CDicomTag* CDicomHeader::GetSliceThicknessTag(unsigned long nFrame)
{
    // Slice thickness (0018,0050) is preferred, and the spacing between slices (0018,0088) stands
    // in when it is absent. Only presence counts here: an element with an empty value still ends
    // the search.
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050));
    if (lpTag == nullptr)
        lpTag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0088));
    if (lpTag != nullptr)
        return lpTag;
    return GetFunctionalGroupTag(*this, nFrame, 0x0028, 0x9110, 0x0018, 0x0050, false);
}

CDicomTag* CDicomHeader::GetWindowCenterTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9132, 0x0028, 0x1050, false);
}

CDicomTag* CDicomHeader::GetWindowWidthTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9132, 0x0028, 0x1051, false);
}

CDicomTag* CDicomHeader::GetRescaleInterceptTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9145, 0x0028, 0x1052, false);
}

CDicomTag* CDicomHeader::GetRescaleSlopeTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9145, 0x0028, 0x1053, false);
}

CDicomTag* CDicomHeader::GetRescaleTypeTag(unsigned long nFrame)
{
    return FunctionalTag(nFrame, 0x0028, 0x9145, 0x0028, 0x1054, false);
}

// Reads up to nCount backslash-separated numbers; returns the number of fields, an empty
// last field not counting.
int CDicomHeader::ReadNumbers(CDicomTag* lpTag, double* pValues, int nCount)
{
    // Copying into a std::string after trimming makes the empty-field tests below independent of
    // padding around the value.
    CStringA text(ValueText(lpTag).data());
    text.Trim();
    std::string s(static_cast<const char*>(text));
    int nFields = 0;
    size_t start = 0;
    for (;;)
    {
        size_t bs = s.find('\\', start);
        std::string field = s.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        bool bLast = bs == std::string::npos;
        // A trailing backslash adds no field, so "1\2\" gives 2, but an empty field in the middle
        // is counted and converted. Empty text passes this test because nFields is still 0, so
        // pValues[0] is assigned even though the function then returns 0.
        if (!(bLast && field.empty() && nFields > 0))
        {
            // Fields beyond nCount are counted but not stored. The result can therefore exceed
            // nCount, which is how callers comparing for equality reject a value with too many
            // numbers.
            if (nFields < nCount)
                pValues[nFields] = AtofC(field.c_str());
            nFields++;
        }
        if (bLast)
            break;
        start = bs + 1;
    }
    return s.empty() ? 0 : nFields;
}

bool CDicomHeader::GetImagePosition(unsigned long nFrame, double& x, double& y, double& z)
{
    CDicomTag* lpTag = GetImagePositionTag(nFrame);
    if (lpTag == nullptr)
        return false;
    // Seeding the array with the caller's values means components missing from the text come back
    // unchanged. For "10\20" the result is x = 10, y = 20, z as passed in, and false.
    double v[3] = {x, y, z};
    int n = ReadNumbers(lpTag, v, 3);
    x = v[0];
    y = v[1];
    z = v[2];
    return n == 3;
}

bool CDicomHeader::GetImageOrientation(unsigned long nFrame, double& rx, double& ry, double& rz, double& cx, double& cy,
                                       double& cz)
{
    CDicomTag* lpTag = GetImageOrientationTag(nFrame);
    if (lpTag == nullptr)
        return false;
    // The first three numbers are the direction of a pixel row and the last three that of a
    // column. As with the position, the outputs are written back even when the count isn't 6 and
    // false is returned.
    double v[6] = {rx, ry, rz, cx, cy, cz};
    int n = ReadNumbers(lpTag, v, 6);
    rx = v[0];
    ry = v[1];
    rz = v[2];
    cx = v[3];
    cy = v[4];
    cz = v[5];
    return n == 6;
}

// Fills four edge labels, so lpLabels must point to at least four strings. Entries 0 and 1 are the
// start and end of the row direction, 2 and 3 the start and end of the column direction. Numeric
// orientation is preferred, and the letters in (0020,0020) are used only if six numbers can't be
// read.
bool CDicomHeader::GetImageOrientation(unsigned long nFrame, CStringA* lpLabels)
{
    if (lpLabels == nullptr)
        return false;
    double c[6] = {0, 0, 0, 0, 0, 0};
    if (GetImageOrientation(nFrame, c[0], c[1], c[2], c[3], c[4], c[5]))
    {
        for (double& v : c)
        {
            // Cutting to three decimals and zeroing anything below 0.2 keeps a slight tilt from
            // adding a letter. A row of 0.99\0.1\0 is thus labelled by its first axis alone.
            v = std::trunc(v * 1000.0) / 1000.0;
            if (std::fabs(v) < 0.2)
                v = 0.0;
        }
        for (int i = 0; i < 4; i++)
            lpLabels[i].Empty();
        // Patient axes x, y and z grow towards L, P and H, so index k pairs each component with
        // its two letters. For 1\0\0\0\1\0 the labels are R, L, A, P. An oblique row of 0.8\0.6\0
        // gives RA and LP, with letters in axis order rather than by size.
        const char neg[3] = {'R', 'A', 'F'};
        const char pos[3] = {'L', 'P', 'H'};
        for (int k = 0; k < 3; k++)
        {
            if (c[k] > 0.001)
            {
                lpLabels[0] += neg[k];
                lpLabels[1] += pos[k];
            }
            else if (c[k] < -0.001)
            {
                lpLabels[0] += pos[k];
                lpLabels[1] += neg[k];
            }
            if (c[3 + k] > 0.001)
            {
                lpLabels[2] += neg[k];
                lpLabels[3] += pos[k];
            }
            else if (c[3 + k] < -0.001)
            {
                lpLabels[2] += pos[k];
                lpLabels[3] += neg[k];
            }
        }
        return true;
    }
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0020));
    if (lpTag == nullptr)
        return false;
    for (int i = 0; i < 4; i++)
        lpLabels[i].Empty();
    // The raw bytes are walked by size, so no terminating zero is needed. A present but empty
    // element leaves four empty labels and still returns true.
    const unsigned char* p = lpTag->GetData();
    unsigned int n = p != nullptr ? lpTag->GetDataSize() : 0;
    bool bSecond = false;
    for (unsigned int i = 0; i < n; i++)
    {
        char ch = static_cast<char>(p[i]);
        // Only the first separator switches from row to column; later ones have no opposite and
        // are skipped.
        if (!bSecond && (ch == '\\' || ch == '/'))
        {
            bSecond = true;
            continue;
        }
        char op = OppositeDirection(ch);
        if (op == 0)
            continue;
        // The stored letter names the end the direction points to, and its opposite names the
        // start. "L\P" gives R, L, A, P, matching the numeric branch.
        lpLabels[bSecond ? 3 : 1] += ch;
        lpLabels[bSecond ? 2 : 0] += op;
    }
    return true;
}

bool CDicomHeader::GetSliceThickness(unsigned long nFrame, double& dThickness)
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050));
    if (lpTag == nullptr)
        lpTag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0088));
    // A top-level element settles the answer, so a value of zero or less returns false without
    // consulting the functional groups. dThickness has been overwritten by then.
    if (lpTag != nullptr)
    {
        dThickness = ValueToDouble(lpTag);
        return dThickness > 0;
    }
    lpTag = GetFunctionalGroupTag(*this, nFrame, 0x0028, 0x9110, 0x0018, 0x0050, true);
    if (lpTag == nullptr)
        return false;
    dThickness = ValueToDouble(lpTag);
    return true;
}

// Records the spacing of each frame for GetOrgPixelSpacing. One entry is pushed per frame whether
// or not a spacing is found, which keeps the index equal to the frame number and both vectors the
// same length.
void CDicomHeader::SetupPixelSpacing()
{
    m_vOrgPixelSpacingX.clear();
    m_vOrgPixelSpacingY.clear();
    uint64_t n = std::min<uint64_t>(m_nFrameCount, kMaxFrames);
    for (uint64_t i = 0; i < n; i++)
    {
        double x = 0, y = 0;
        // The qualified name selects the CTagArray version directly, without virtual dispatch.
        CTagArray::GetPixelSpacing(static_cast<unsigned long>(i), x, y);
        m_vOrgPixelSpacingX.push_back(x);
        m_vOrgPixelSpacingY.push_back(y);
    }
}

void CDicomHeader::SetupSliceThickness()
{
    m_vOrgSliceThickness.clear();
    uint64_t n = std::min<uint64_t>(m_nFrameCount, kMaxFrames);
    for (uint64_t i = 0; i < n; i++)
    {
        double t = 0;
        // A rejected thickness may already have been stored in t, so it is reset to 0, the value
        // GetOrgSliceThickness reports as absent.
        if (!GetSliceThickness(static_cast<unsigned long>(i), t))
            t = 0;
        m_vOrgSliceThickness.push_back(t);
    }
}

// Answers from the recorded values, so SetupPixelSpacing must have run first; until then the
// vectors are empty and each frame yields false. A recorded 0 is copied to the outputs but also
// returns false.
bool CDicomHeader::GetOrgPixelSpacing(unsigned long nFrame, double& x, double& y)
{
    if (nFrame >= m_vOrgPixelSpacingX.size() || nFrame >= m_vOrgPixelSpacingY.size())
        return false;
    x = m_vOrgPixelSpacingX[nFrame];
    y = m_vOrgPixelSpacingY[nFrame];
    return x > 0 && y > 0;
}

bool CDicomHeader::GetOrgSliceThickness(unsigned long nFrame, double& dThickness)
{
    if (nFrame >= m_vOrgSliceThickness.size())
        return false;
    dThickness = m_vOrgSliceThickness[nFrame];
    return dThickness > 0;
}

bool CDicomHeader::HasPixelSpacing()
{
    double x = 0, y = 0;
    return CTagArray::GetPixelSpacing(0ul, x, y);
}

bool CDicomHeader::HasSequence()
{
    for (CDicomTag* lpTag : *this)
        if (lpTag->GetVR() == "SQ")
            return true;
    return false;
}

// Reads the padding value as binary, choosing its sign from the VR or, failing that, its width
// from the size. nValue is untouched when false is returned.
bool CDicomHeader::GetPaddingValue(int& nValue)
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0120));
    if (!HasValue(lpTag))
        return false;
    const unsigned char* p = lpTag->GetData();
    unsigned int n = lpTag->GetDataSize();
    CStringA vr = lpTag->GetVR();
    if ((vr == "US" || vr == "SS") && n >= 2)
    {
        // memcpy avoids an unaligned read from the byte buffer.
        uint16_t u;
        memcpy(&u, p, 2);
        // A US element is still read as signed for CT images with signed pixels, so that it
        // compares with the pixel values. The bit pattern 0xF830 becomes -2000 there and 63536
        // otherwise.
        bool bSigned = vr == "SS" || (IsCTModality() && m_nPixelRepresentation > 0);
        nValue = bSigned ? static_cast<int16_t>(u) : u;
        return true;
    }
    // For other VRs only the size decides: two bytes are unsigned, four bytes a signed 32-bit
    // number.
    if (n == 2)
    {
        uint16_t u;
        memcpy(&u, p, 2);
        nValue = u;
        return true;
    }
    if (n == 4)
    {
        int32_t v;
        memcpy(&v, p, 4);
        nValue = v;
        return true;
    }
    return false;
}

// Judges the sequence by its first item alone. The descriptor must hold exactly three 16-bit
// values, hence the size of 6.
bool CDicomHeader::HasVOILUT()
{
    CDicomTag* lpSeq = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3010));
    if (lpSeq == nullptr || lpSeq->GetSQTagCount() == 0 || lpSeq->GetSQTag(0ul) == nullptr)
        return false;
    CDicomTag* lpItem = lpSeq->GetSQTag(0ul);
    CDicomTag* lpDesc = lpItem->GetSQTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3002));
    CDicomTag* lpData = lpItem->GetSQTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3006));
    // A table needs its data: a descriptor alone is no table.
    if (lpDesc == nullptr || lpDesc->GetDataSize() != 6 || lpDesc->GetData() == nullptr || lpData == nullptr)
        return false;
    CStringA dv = lpDesc->GetVR(), tv = lpData->GetVR();
    return (dv == "US" || dv == "SS") && (tv == "US" || tv == "SS" || tv == "OW");
}

// Counts all items though only the first was checked, so GetVOILUT can still return false for an
// index below this count.
unsigned long CDicomHeader::GetVOILUTCount()
{
    if (!HasVOILUT())
        return 0;
    return GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3010))->GetSQTagCount();
}

// Needs a usable first item whatever nIndex asks for, because HasVOILUT is the gate. If that gate
// fails, vEntries keeps its old content; past it, the vector is cleared, so a later failure leaves
// it empty.
bool CDicomHeader::GetVOILUT(unsigned long nIndex, std::vector<int>& vEntries, int& nFirstMapped)
{
    if (!HasVOILUT())
        return false;
    vEntries.clear();
    CDicomTag* lpSeq = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3010));
    if (nIndex >= lpSeq->GetSQTagCount() || lpSeq->GetSQTag(nIndex) == nullptr)
        return false;
    CDicomTag* lpItem = lpSeq->GetSQTag(nIndex);
    CDicomTag* lpDesc = lpItem->GetSQTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3002));
    CDicomTag* lpData = lpItem->GetSQTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x3006));
    if (lpDesc == nullptr || lpDesc->GetDataSize() != 6 || lpDesc->GetData() == nullptr || lpData == nullptr)
        return false;
    CStringA dv = lpDesc->GetVR(), tv = lpData->GetVR();
    uint16_t w;
    // Offset 2 skips the first descriptor word and reads the second, the first input value mapped.
    // It takes its sign from the descriptor's VR, independently of the sign of the table entries.
    memcpy(&w, lpDesc->GetData() + 2, 2);
    if (dv == "US" || dv == "OW")
        nFirstMapped = w;
    else if (dv == "SS")
        nFirstMapped = static_cast<int16_t>(w);
    else
        return false;
    bool bSigned = tv == "SS";
    if (!bSigned && tv != "US" && tv != "OW")
        return false;
    const unsigned char* p = lpData->GetData();
    // The entry count comes from the data size, not from the descriptor: 512 bytes give 256
    // entries, and an odd last byte is dropped.
    unsigned int n = p != nullptr ? lpData->GetDataSize() / 2 : 0;
    vEntries.reserve(n);
    for (unsigned int i = 0; i < n; i++)
    {
        memcpy(&w, p + 2 * i, 2);
        vEntries.push_back(bSigned ? static_cast<int16_t>(w) : w);
    }
    return true;
}

// Overwrites an element inside the pixel measures sequence (0028,9110) of each functional group
// item that already has it, and returns how many were changed. Nothing is created, so 0 tells the
// setters to write at the top level instead.
int CDicomHeader::WriteInFunctionalGroups(unsigned short nGroup, unsigned short nElement, const CStringA& strText)
{
    int nWritten = 0;
    for (unsigned short e : {static_cast<unsigned short>(0x9230), static_cast<unsigned short>(0x9229)})
    {
        CDicomTag* lpGroups = GetTag(static_cast<unsigned short>(0x5200), e);
        if (lpGroups == nullptr)
            continue;
        for (unsigned long i = 0; i < lpGroups->GetSQTagCount(); i++)
        {
            CDicomTag* lpItem = lpGroups->GetSQTag(i);
            CDicomTag* lpMeasures = lpItem != nullptr ? lpItem->GetSQTag(static_cast<unsigned short>(0x0028),
                                                                         static_cast<unsigned short>(0x9110))
                                                      : nullptr;
            if (lpMeasures == nullptr)
                continue;
            for (unsigned long j = 0; j < lpMeasures->GetSQTagCount(); j++)
            {
                CDicomTag* lpSub = lpMeasures->GetSQTag(j);
                CDicomTag* lpTag = lpSub != nullptr ? lpSub->GetSQTag(nGroup, nElement) : nullptr;
                if (lpTag == nullptr)
                    continue;
                lpTag->ModifyData(static_cast<unsigned long>(strText.GetLength()),
                                  reinterpret_cast<const unsigned char*>(static_cast<const char*>(strText)));
                nWritten++;
            }
        }
        // Per-frame groups come first in the list; once one of their elements is written, the
        // shared groups are left alone.
        if (nWritten != 0)
            break;
    }
    return nWritten;
}

// Applies one spacing to the whole image; nFrame is ignored. Multi-frame headers are updated in
// the functional groups where possible, otherwise an existing top-level element is changed, and
// only if there is none is a new one added.
void CDicomHeader::SetPixelSpacing(unsigned long nFrame, double x, double y)
{
    (void)nFrame;
    CDicomTag* lpImager = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x1164));
    CDicomTag* lpSpacing = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0030));
    CDicomTag* lpOld = lpImager != nullptr ? lpImager : lpSpacing;
    if (lpOld == nullptr)
        lpOld = GetPixelSpacingTag(0);
    // The number notation of the existing value is kept: an exponent in the old text, with its
    // letter case, carries over to the new one.
    const char* fmt = "%f\\%f";
    if (lpOld != nullptr)
    {
        CStringA old(ValueText(lpOld).data());
        if (old.Find('e') >= 0)
            fmt = "%e\\%e";
        else if (old.Find('E') >= 0)
            fmt = "%E\\%E";
    }
    CStringA text;
    // Spacing between rows comes first in the text, so y precedes x: x = 0.5 and y = 0.7 give
    // "0.700000\0.500000".
    text.Format(fmt, y, x);
    if (m_nFrameCount > 1 && WriteInFunctionalGroups(0x0028, 0x0030, text) != 0)
        return;
    // The imager spacing (0018,1164) takes precedence over (0028,0030) as the element to change,
    // the same order used for choosing the notation.
    CDicomTag* lpTarget = lpImager != nullptr ? lpImager : lpSpacing;
    if (lpTarget != nullptr)
    {
        lpTarget->ModifyData(static_cast<unsigned long>(text.GetLength()),
                             reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)));
        return;
    }
    CDicomTag clNew(0x0028, 0x0030, static_cast<const char*>(text));
    clNew.ValidateTag(nullptr);
    AddTag(&clNew);
}

// Writes one thickness for all frames, ignoring nFrame, and goes to the top level only if no
// functional group item took the text.
void CDicomHeader::SetSliceThickness(unsigned long nFrame, double dThickness)
{
    (void)nFrame;
    CDicomTag* lpOld = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050));
    CStringA text;
    // Whole values are written without decimals, so 5.0 becomes "5". A value such as 2.5 becomes
    // "2.500000", or "2.500000e+00" if the old top-level text used a lower-case exponent.
    if (dThickness == std::trunc(dThickness))
        text.Format("%d", static_cast<int>(dThickness + 0.5));
    else
    {
        const char* fmt = "%f";
        if (lpOld != nullptr)
        {
            CStringA old(ValueText(lpOld).data());
            if (old.Find('e') >= 0)
                fmt = "%e";
            else if (old.Find('E') >= 0)
                fmt = "%E";
        }
        text.Format(fmt, dThickness);
    }
    if (m_nFrameCount > 1 && WriteInFunctionalGroups(0x0018, 0x0050, text) != 0)
        return;
    CDicomTag clNew(0x0018, 0x0050, static_cast<const char*>(text));
    clNew.ValidateTag(nullptr);
    AddTag(&clNew);
}

// Accepts only 0 and 1; any other value leaves both the element and the member unchanged. The two
// are updated together so that the member keeps matching the stored tag.
bool CDicomHeader::SetPlanarConfiguration(unsigned short nValue)
{
    if (nValue >= 2)
        return false;
    // The element takes its two bytes straight from nValue, in the byte order of the machine.
    CDicomTag clTag(0x0028, 0x0006, 2, reinterpret_cast<unsigned char*>(&nValue));
    clTag.SetVR(CStringA("US"));
    AddTag(&clTag);
    m_nPlanarConfiguration = static_cast<uint8_t>(nValue);
    return true;
}
