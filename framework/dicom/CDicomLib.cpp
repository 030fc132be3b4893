/*
 * Turns a tree of DICOM elements into tab-indented text, and unpacks 12-bit pixel samples.
 * saveAsText walks the top elements of a header and writeTagInTextFile descends into the nested
 * ones; WriteDicomTag makes a similar walk on a stream its caller has opened. Both build the start
 * of a line with Head and try Numbers for binary values before they fall back to text. The
 * character set is passed down the recursion, so an item that names its own changes it for its
 * content alone.
 */
#include "dicom/CDicomLib.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

CDicomLib g_clDicomLib;

// The element clipboard frees its own elements: by the time this static goes, it may be gone.
CDicomLib::~CDicomLib() = default;

namespace
{

// Builds the columns both dumps share, up to the length. A negative nTabs counts as 0.
std::string Head(CDicomTag* lpTag, int nTabs)
{
    std::string line(static_cast<size_t>(nTabs > 0 ? nTabs : 0), '\t');
    char tag[16];
    snprintf(tag, sizeof(tag), "(%04X,%04X)\t", lpTag->GetGroup(), lpTag->GetElement());
    line += tag;
    std::string desc(static_cast<const char*>(lpTag->GetDescription()));
    if (desc.empty())
        desc = "<Unknown Tag>";
    // Keeps the column 48 wide so that the VR column lines up: a 60-character description becomes
    // 45 characters plus three dots, and a shorter one is filled with blanks by the resize.
    if (desc.size() >= 48)
        desc = desc.substr(0, 45) + "...";
    desc.resize(48, ' ');
    line += desc + "\t";
    line += "VR: " + std::string(static_cast<const char*>(lpTag->GetVR())) + "\t";
    // FFFFFFFF marks an undefined length and is no byte count, so it is shown as it stands.
    if (lpTag->GetLongSize() == 0xFFFFFFFF)
        line += "Length: FFFFFFFF\t ";
    else
        line += "Length: " + std::to_string(lpTag->GetDataSize()) + "\t ";
    return line;
}

// Numbers as the element holds them; empty for other VRs.
bool Numbers(CDicomTag* lpTag, std::string& out)
{
    const unsigned char* p = lpTag->GetData();
    unsigned int n = p != nullptr ? lpTag->GetDataSize() : 0;
    CStringA vr = lpTag->GetVR();
    char buf[64];
    auto each = [&](unsigned int width, auto print)
    {
        // Whole values only: 5 bytes of US give two numbers and the last byte is dropped. The
        // printers use memcpy because the value may lie at any alignment.
        for (unsigned int i = 0; i + width <= n; i += width)
        {
            print(p + i);
            out += buf;
        }
    };
    if (vr == "OW")
    {
        // Missing bytes of a short value show as 0.
        unsigned char b[4] = {0, 0, 0, 0};
        memcpy(b, p, n < 4 ? n : 4);
        snprintf(buf, sizeof(buf), "%x,%x,%x,%x", b[0], b[1], b[2], b[3]);
        out += buf;
    }
    else if (vr == "US")
        each(2,
             [&](const unsigned char* q)
             {
                 uint16_t v;
                 memcpy(&v, q, 2);
                 snprintf(buf, sizeof(buf), "%u ", v);
             });
    else if (vr == "SS")
        each(2,
             [&](const unsigned char* q)
             {
                 int16_t v;
                 memcpy(&v, q, 2);
                 snprintf(buf, sizeof(buf), "%d ", v);
             });
    else if (vr == "UL")
        each(4,
             [&](const unsigned char* q)
             {
                 uint32_t v;
                 memcpy(&v, q, 4);
                 snprintf(buf, sizeof(buf), "%u ", v);
             });
    else if (vr == "SL")
        each(4,
             [&](const unsigned char* q)
             {
                 int32_t v;
                 memcpy(&v, q, 4);
                 snprintf(buf, sizeof(buf), "%d ", v);
             });
    else if (vr == "FL")
        each(4,
             [&](const unsigned char* q)
             {
                 float v;
                 memcpy(&v, q, 4);
                 snprintf(buf, sizeof(buf), "%f ", v);
             });
    else if (vr == "FD")
        each(8,
             [&](const unsigned char* q)
             {
                 double v;
                 memcpy(&v, q, 8);
                 snprintf(buf, sizeof(buf), "%f ", v);
             });
    else
        return false;
    return true;
}

CStringA ChildCharacterSet(CDicomTag* lpTag, const CStringA& strCharacterSet)
{
    // An item's own (0008,0005) replaces the inherited set for the elements nested in it; without
    // one the parent's set goes on down.
    CDicomTag* lpSet = lpTag->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005));
    if (lpSet == nullptr)
        return strCharacterSet;
    CStringA s = lpSet->GetAsciiString();
    return s;
}

bool IsItem(CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000;
}

} // namespace

void CDicomLib::writeTagInTextFile(CDicomTag* lpTag, const CStringA& strCharacterSet, CDicomHeader* lpHeader, FILE* fp,
                                   int nDepth)
{
    if (lpTag == nullptr || fp == nullptr)
        return;
    bool bItem = IsItem(lpTag);
    // saveAsText passes -1, so a top element gets 0 tabs. Its items receive depth 0 and pass it on
    // unchanged, so the elements in an item get 1 tab. An item writes no line itself.
    int nLineDepth = nDepth + 1;
    if (!bItem)
    {
        std::string line = Head(lpTag, nLineDepth);
        std::string numbers;
        if (lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr && Numbers(lpTag, numbers))
            line += "Value: " + numbers;
        else if (lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr)
        {
            CStringA text = lpTag->DataToCString(strCharacterSet);
            if (!text.IsEmpty())
                line += "Value: " + NSDicomString::getString(text, strCharacterSet);
        }
        line += "\r\n";
        fwrite(line.data(), 1, line.size(), fp);
    }
    CStringA strChildren = ChildCharacterSet(lpTag, strCharacterSet);
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        writeTagInTextFile(lpTag->GetSQTag(i), strChildren, lpHeader, fp, bItem ? nDepth : nLineDepth);
}

void CDicomLib::saveAsText(CDicomHeader* lpHeader, const std::string& strPath)
{
    if (lpHeader == nullptr)
        return;
    // Binary mode, so that the \r\n at the end of a line reaches the file unchanged on Windows
    // too.
    FILE* fp = fopen(strPath.c_str(), "w+b");
    if (fp == nullptr)
        return;
    fwrite("\xEF\xBB\xBF", 1, 3, fp);
    CStringA strSet = lpHeader->GetCodePageString();
    for (unsigned long i = 0; i < lpHeader->GetTagCount(); i++)
        writeTagInTextFile(lpHeader->GetTag(i), strSet, lpHeader, fp, -1);
    fclose(fp);
}

void WriteDicomTag(FILE* fp, CDicomHeader* lpHeader, CDicomTag* lpTag, int nLevel, CStringA strCharacterSet)
{
    if (fp == nullptr || lpTag == nullptr)
        return;
    // The level grows at items as well, because here they have a line of their own: from level -1
    // a sequence gets 0 tabs, its items 1 and their elements 2.
    int nTabs = nLevel < 0 ? 0 : nLevel + 1;
    std::string line;
    if (IsItem(lpTag))
    {
        line.assign(static_cast<size_t>(nTabs), '\t');
        char tag[16];
        snprintf(tag, sizeof(tag), "(%04X,%04X)\t", lpTag->GetGroup(), lpTag->GetElement());
        line += tag;
    }
    else
    {
        line = Head(lpTag, nTabs);
        std::string numbers;
        CStringA vr = lpTag->GetVR();
        bool bHasValue = lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr;
        if (bHasValue && vr == "OF")
        {
            // Numbers has no branch for OF. A copy relabelled FL prints the 4-byte floats, and the
            // element itself keeps its VR.
            CDicomTag clAsFloat(*lpTag);
            clAsFloat.SetVR(CStringA("FL"));
            Numbers(&clAsFloat, numbers);
            line += "Value: " + numbers;
        }
        else if (bHasValue && Numbers(lpTag, numbers))
            line += "Value: " + numbers;
        else if (bHasValue)
        {
            CStringA text = lpTag->DataToCString(strCharacterSet);
            if (!text.IsEmpty())
                line += "Value: " + std::string(static_cast<const char*>(text));
        }
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), fp);
    CStringA strChildren = ChildCharacterSet(lpTag, strCharacterSet);
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        WriteDicomTag(fp, lpHeader, lpTag->GetSQTag(i), nLevel + 1, strChildren);
}

// Two samples share three bytes: the low half of the middle byte tops the first sample, the high
// half is the bottom of the second. The bytes 34 12 56 (hex) give 0x234 and 0x561. The caller
// releases the block with free.
unsigned short* Convert12To16Bits(const unsigned char* pPacked, unsigned int nWidth, unsigned int nHeight)
{
    // Taken in 64 bits, since the product of two 32-bit sides can overflow 32. An empty image
    // still asks for 1 byte, because malloc(0) may return null.
    uint64_t nCount = static_cast<uint64_t>(nWidth) * nHeight;
    unsigned short* pOut = static_cast<unsigned short*>(malloc(nCount != 0 ? nCount * 2 : 1));
    if (pOut == nullptr || pPacked == nullptr)
        return pOut;
    // Reads only the (count x 3 + 1) / 2 bytes the input holds.
    for (uint64_t i = 0, j = 0; i < nCount; i += 2, j += 3)
    {
        pOut[i] = static_cast<unsigned short>(pPacked[j] + 256 * (pPacked[j + 1] & 0x0F));
        // An odd count ends on half a group: of 3 samples the last uses bytes 3 and 4, and neither
        // byte 5 nor a fourth sample is touched.
        if (i + 1 < nCount)
            pOut[i + 1] = static_cast<unsigned short>((pPacked[j + 1] >> 4) + 16 * pPacked[j + 2]);
    }
    return pOut;
}
