// Anonymisation of one file in place: identifying values blanked by option, person names in
// private elements and sequences, the confidentiality profile (file/DeidentificationProfile),
// a template's values, and burned-in areas painted over.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "file/DeidentificationProfile.h"
#include "image/MCImage.h"

#include <algorithm>
#include <cstring>
#include <string>

// The option table lives with the viewer's options (ui/common/NSUserOptions.cpp); this file
// only reads it.
extern "C" unsigned char g_uAnonOptions[41];

namespace
{

struct AnonElement
{
    int nOption;
    unsigned short nGroup;
    unsigned short nElement;
};

constexpr AnonElement kAnonElements[] = {
    {22, 0x0010, 0x0010}, {20, 0x0010, 0x0020}, {2, 0x0010, 0x0030},  {24, 0x0010, 0x0040}, {4, 0x0010, 0x0032},
    {16, 0x0010, 0x1000}, {17, 0x0010, 0x1001}, {9, 0x0010, 0x2160},  {18, 0x0010, 0x4000}, {29, 0x0008, 0x0090},
    {34, 0x0020, 0x0010}, {0, 0x0008, 0x0050},  {33, 0x0008, 0x1030}, {28, 0x0008, 0x1048}, {27, 0x0008, 0x1060},
    {8, 0x0008, 0x1080},  {1, 0x0010, 0x1010},  {31, 0x0010, 0x1020}, {35, 0x0010, 0x1030}, {14, 0x0010, 0x2180},
    {19, 0x0010, 0x21B0}, {25, 0x0008, 0x1050}, {26, 0x0018, 0x1030}, {30, 0x0008, 0x103E}, {15, 0x0008, 0x1070},
    {12, 0x0008, 0x0080}, {11, 0x0008, 0x0081}, {32, 0x0008, 0x1010}, {5, 0x0008, 0x1040},  {7, 0x0018, 0x1000},
    {6, 0x0008, 0x2111},  {10, 0x0020, 0x4000}, {3, 0x0010, 0x1005},  {21, 0x0010, 0x1040}, {13, 0x0010, 0x1060},
    {23, 0x0010, 0x2154}};

constexpr int kPrivateNamesOption = 38;
// On: private attributes are removed (the profile's default); off keeps them.
constexpr int kRemovePrivateOption = 39;

bool IsSelected(unsigned short g, unsigned short e)
{
    for (const AnonElement& a : kAnonElements)
        if (a.nGroup == g && a.nElement == e)
            return e == 0x2154 && g == 0x0010 ? g_uAnonOptions[a.nOption] == 1 : g_uAnonOptions[a.nOption] != 0;
    return false;
}

bool IsEmpty(const CRect& r)
{
    return r.left == r.right || r.top == r.bottom;
}

} // namespace

void CDicomFile::AnonymizeTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return;
    if (IsSelected(lpTag->GetGroup(), lpTag->GetElement()) && lpTag->GetData() != nullptr && lpTag->GetDataSize() != 0)
        memset(lpTag->GetData(), lpTag->IsAlphaNumeric() ? ' ' : 0, lpTag->GetDataSize());
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        AnonymizeTag(lpTag->GetSQTag(i));
}

void CDicomFile::Anonymize(uint32_t nIndex, CDicomFile* lpTemplate, CRect* lpRects, bool bTemplateOnly,
                           bool bSkipWhenNoRectangle)
{
    if (!bTemplateOnly)
        for (unsigned long i = 0; i < size(); i++)
        {
            CDicomTag* lpTag = CDicomHeader::GetTag(i);
            if (lpTag == nullptr)
                continue;
            if (g_uAnonOptions[kPrivateNamesOption] == 1)
            {
                if (lpTag->GetGroup() & 1)
                    CDicomTag::AnonymizePrivatePNTags(lpTag);
                else
                    CDicomTag::AnonymizePrivatePNTags(*lpTag->GetSQSubTag());
            }
            AnonymizeTag(lpTag);
        }
    // Beyond the options: what identifies a person or an instance goes as the confidentiality
    // profile says, UIDs replaced alike for every file of the run.
    if (!bTemplateOnly)
        deidentification::Apply(*this, g_uAnonOptions[kRemovePrivateOption] != 0);
    if (lpTemplate != nullptr && lpTemplate != this)
        for (unsigned long i = 0; i < lpTemplate->size(); i++)
        {
            CDicomTag* lpSource = lpTemplate->CDicomHeader::GetTag(i);
            if (lpSource == nullptr || CDicomHeader::GetTag(lpSource->GetGroup(), lpSource->GetElement()) == nullptr)
                continue;
            const unsigned short g = lpSource->GetGroup(), e = lpSource->GetElement();
            // The template gives values about the instance; how this file's pixels are
            // encoded and described (meta group, pixel module, pixel data) stays its own.
            if (g == 0x0002 || g == 0x0028 || g == 0x7FE0 || e == 0x0000)
                continue;
            if (g == 0x0008 && (e == 0x0018 || e == 0x0016))
            {
                std::string value;
                if (lpSource->GetData() != nullptr)
                    value.assign(reinterpret_cast<const char*>(lpSource->GetData()), lpSource->GetDataSize());
                value.erase(std::find(value.begin(), value.end(), '\0'), value.end());
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                if (e == 0x0018)
                    value += "." + std::to_string(static_cast<uint64_t>(nIndex) + 1);
                const unsigned short meta = e == 0x0018 ? 0x0003 : 0x0002;
                AddElement(0x0008, e, value.data(), static_cast<unsigned int>(value.size()));
                if (CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), meta) != nullptr)
                    AddElement(0x0002, meta, value.data(), static_cast<unsigned int>(value.size()));
            }
            else
                AddTag(lpSource);
        }
    if (lpRects == nullptr)
        return;
    CRect* lpSet = lpRects + (m_nFrameCount < 2 ? 0 : 4);
    if (std::all_of(lpSet, lpSet + 4, IsEmpty))
    {
        // Nothing to paint: the frames are not decoded, and there is nothing to re-encode.
        (void)bSkipWhenNoRectangle;
        return;
    }
    const bool bHadPixelData = GetPixelDataElement() != nullptr;
    RemoveBurnedInAnnotations(lpSet);
    // The painted images replace the pixel data at once, so no later write can carry the
    // original pixels.
    if (bHadPixelData)
        RefreshImages();
}

void CDicomFile::ModifyDate(const char* szDate)
{
    if (szDate == nullptr)
        return;
    for (unsigned short e : {0x0020, 0x0021, 0x0022, 0x0023})
        AddElement(0x0008, e, szDate, static_cast<unsigned int>(strlen(szDate)));
}

void CDicomFile::ModifyTime(const char* szTime)
{
    if (szTime == nullptr)
        return;
    for (unsigned short e : {0x0030, 0x0031, 0x0032, 0x0033})
        AddElement(0x0008, e, szTime, static_cast<unsigned int>(strlen(szTime)));
}
