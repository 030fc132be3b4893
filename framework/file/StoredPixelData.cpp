/*
 * Decides whether the pixel data of a file on disk can be taken over as stored, and puts it into
 * another CDicomFile if so. UseStoredPixelData and UseStoredFrame read the source's path again
 * into a fresh object, compare the layout elements and the decoded images with those in memory,
 * and alter the copy only once their last check has passed. The first takes over all the pixel
 * elements, the second builds an element from the fragments of one frame. StoredWithoutPixelData
 * and ImagesHoldStoredSamples are yes-or-no questions about a file.
 */
#include "file/StoredPixelData.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "image/MCImage.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Pixel Data, Float and Double Float Pixel Data, and the extended offset table with its lengths.
const unsigned short g_nPixelElements[] = {0x0010, 0x0008, 0x0009, 0x0001, 0x0002};

// A value's bytes, text values without their trailing padding.
std::vector<unsigned char> ValueBytes(CDicomHeader& header, unsigned short nGroup, unsigned short nElement)
{
    // An absent element and one without data both give an empty value, so they compare as equal.
    CDicomTag* lpTag = header.GetTag(nGroup, nElement);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return {};
    std::vector<unsigned char> value(lpTag->GetData(), lpTag->GetData() + lpTag->GetDataSize());
    // Trimming makes "MONOCHROME2 " equal to "MONOCHROME2". The binary types are left alone
    // because a trailing zero belongs to the value there: a US of 1 in little-endian order is 01
    // 00.
    const CStringA vr = lpTag->GetVR();
    if (vr != "US" && vr != "SS" && vr != "OB" && vr != "OW")
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.pop_back();
    return value;
}

// The elements that say how the stored pixel bytes are laid out, palette included (the
// number of frames unless bAnyFrames).
bool SamePixelModule(CDicomHeader& a, CDicomHeader& b, bool bAnyFrames = false)
{
    // Values are compared as bytes. An element present in only one header counts as a difference
    // unless nothing is left of its value after trimming.
    for (unsigned short e : {0x0002, 0x0004, 0x0006, 0x0008, 0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103, 0x1101,
                             0x1102, 0x1103, 0x1201, 0x1202, 0x1203})
        if ((e != 0x0008 || !bAnyFrames) && ValueBytes(a, 0x0028, e) != ValueBytes(b, 0x0028, e))
            return false;
    return true;
}

// The syntaxes whose pixel data is one native value, held in memory in our byte order.
bool IsNativeSyntax(const char* szSyntax)
{
    const std::string s = szSyntax;
    return s == "1.2.840.10008.1.2" || s == "1.2.840.10008.1.2.1" || s == "1.2.840.10008.1.2.2" ||
           s == "1.2.840.10008.1.2.1.99";
}

// Both pointers must be non-null. Two objects without an image count as equal, one with and one
// without do not.
bool SameImage(MCImage* a, MCImage* b)
{
    if (a->GetImage() == nullptr || b->GetImage() == nullptr)
        return a->GetImage() == b->GetImage();
    if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() ||
        a->GetImageBitCount() != b->GetImageBitCount())
        return false;
    // The width is widened before multiplying, so the product is formed in 64 bits: 512 x 512 at
    // 16 bits is 524288 bytes.
    const uint64_t n = static_cast<uint64_t>(a->GetWidth()) * a->GetHeight() * (a->GetImageBitCount() / 8);
    const unsigned char* pa = a->GetImageBits();
    const unsigned char* pb = b->GetImageBits();
    return pa != nullptr && pb != nullptr && (n == 0 || memcmp(pa, pb, n) == 0);
}

} // namespace

// True only when the file was read, is the same object and has none of the pixel elements. False
// therefore also covers a file that could not be checked.
bool StoredWithoutPixelData(CDicomFile& file)
{
    const CStringA strPath = file.GetPathFileName();
    if (strPath.IsEmpty() || access(static_cast<const char*>(strPath), R_OK) != 0)
        return false;
    CDicomFile stored;
    // The path may by now lead to another object, so the instance UIDs have to match before its
    // lack of pixel data says anything.
    if (!stored.ReadFileForSerialization(strPath, false) || stored.GetSOPInstanceUID() != file.GetSOPInstanceUID())
        return false;
    for (unsigned short e : g_nPixelElements)
        if (stored.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), e) != nullptr)
            return false;
    return true;
}

bool ImagesHoldStoredSamples(CDicomFile& file)
{
    if (file.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0008)) !=
            nullptr ||
        file.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0009)) != nullptr)
        return false;
    // An absent or zero sample count is treated as one sample.
    const int spp = file.m_nSamplesPerPixel <= 0 ? 1 : file.m_nSamplesPerPixel;
    if (spp == 3)
        return file.IsRGBColor() && file.m_nBitsAllocated == 8;
    if (spp != 1 || (file.m_nBitsAllocated != 8 && file.m_nBitsAllocated != 16))
        return false;
    // A missing photometric interpretation is accepted like the two monochrome ones; any other
    // name, such as PALETTE COLOR, gives false.
    const std::vector<unsigned char> photometric = ValueBytes(file, 0x0028, 0x0004);
    const std::string name(photometric.begin(), photometric.end());
    return name.empty() || name == "MONOCHROME1" || name == "MONOCHROME2";
}

// copy and lpSource may be the same object. A null szSyntax accepts whatever syntax the file is
// in, and an empty images list skips the pixel comparison.
bool UseStoredPixelData(CDicomFile& copy, CDicomFile* lpSource, const std::vector<MCImage*>& images,
                        const char* szSyntax)
{
    if (lpSource == nullptr || lpSource->IsMPEG())
        return false;
    const CStringA strPath = lpSource->GetPathFileName();
    if (strPath.IsEmpty() || access(static_cast<const char*>(strPath), R_OK) != 0)
        return false;
    // The file as stored, its pixel data kept and decoded frame by frame for the comparison.
    auto stored = std::make_unique<CDicomFile>();
    if (!stored->ReadFileForSerialization(strPath, false))
        return false;
    // The stored bytes will be read by the copy's layout elements, so the file must agree with the
    // copy, and with the source whose images are compared.
    if (!SamePixelModule(*stored, copy) || !SamePixelModule(*stored, *lpSource))
        return false;
    // Equal images show that the stored bytes stand for the pixels; a frame without an image
    // shows nothing, so then the file must at least hold the same object.
    const bool bAllImages =
        std::all_of(images.begin(), images.end(),
                    [](MCImage* lpImage) { return lpImage != nullptr && lpImage->GetImage() != nullptr; });
    // all_of is true for an empty list, so that case is asked for separately.
    if ((!bAllImages || images.empty()) && stored->GetSOPInstanceUID() != lpSource->GetSOPInstanceUID())
        return false;
    const CStringA strStored = stored->GetTransferSyntax();
    const bool bNative = stored->IsUncompressed();
    // Native syntaxes stand in for one another: a file in 1.2.840.10008.1.2.1 serves a request for
    // 1.2.840.10008.1.2. A compressed file serves only its own syntax or a null request.
    const bool bSyntaxServes = szSyntax == nullptr || strStored == szSyntax || (bNative && IsNativeSyntax(szSyntax));
    if (!bSyntaxServes)
        return false;
    // No images at all: the object is copied as it is whatever its frames.
    if (!images.empty() && images.size() != stored->m_nFrameCount)
        return false;
    for (uint32_t k = 0; k < images.size(); k++)
    {
        if (images[k] == nullptr || images[k]->GetImage() == nullptr)
            continue;
        // The comparison is finished before DiscardImage, and lpStored is not used after it.
        // Discarding inside the loop keeps the decoded frames from piling up.
        MCImage* lpStored = stored->GetImage(k);
        const bool bSame = lpStored != nullptr && SameImage(images[k], lpStored);
        stored->DiscardImage(k);
        if (!bSame)
            return false;
    }
    // The elements are duplicated before the copy is touched, so a failure here leaves it as it
    // was. A null entry stands for an element the file lacks and keeps the list in step with
    // g_nPixelElements.
    std::vector<std::unique_ptr<CDicomTag>> elements;
    for (unsigned short e : g_nPixelElements)
    {
        CDicomTag* lpTag = stored->CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), e);
        if (lpTag == nullptr)
            elements.emplace_back();
        else if (auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(lpTag))
        {
            elements.emplace_back(new CDicomTag7FE0(lpPixel));
            // A duplicate with another frame count than its original is not used.
            if (static_cast<CDicomTag7FE0*>(elements.back().get())->GetFrameCount() != lpPixel->GetFrameCount())
                return false;
        }
        else
            elements.emplace_back(new CDicomTag(lpTag, false));
    }
    // The bytes are labelled with the syntax they are in.
    const CStringA strWanted = szSyntax != nullptr && bNative ? CStringA(szSyntax) : strStored;
    if (!strWanted.IsEmpty() && copy.GetTransferSyntax() != strWanted)
        copy.SetTransferSyntax(strWanted);
    // A copy is written as it is, nothing rebuilt from images; the file itself keeps its images.
    const bool bCopy = lpSource != &copy;
    if (bCopy)
        copy.DiscardImages();
    // The old element goes even when the file has none to replace it; otherwise an earlier offset
    // table could stay behind and describe other pixel data. release() hands the new element over
    // to the copy.
    for (size_t i = 0; i < elements.size(); i++)
    {
        copy.CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), g_nPixelElements[i]);
        if (elements[i] != nullptr)
            copy.ReplaceTag(elements[i].release());
    }
    if (bCopy)
    {
        copy.m_lpReadPixelData.reset();
        copy.m_vCodedDigests.clear();
        copy.m_bCreateImages = false;
    }
    return true;
}

bool UseStoredFrame(CDicomFile& copy, CDicomFile* lpSource, uint32_t nFrame, MCImage* lpImage)
{
    if (lpSource == nullptr || lpSource->IsMPEG() || lpImage == nullptr || lpImage->GetImage() == nullptr)
        return false;
    // A source with one frame needs no cutting, so its pixel elements are taken over whole. This
    // way also serves native files, which the code below refuses.
    if (lpSource->m_nFrameCount == 1 && nFrame == 0)
        return UseStoredPixelData(copy, lpSource, {lpImage}, nullptr);
    const CStringA strPath = lpSource->GetPathFileName();
    if (strPath.IsEmpty() || access(static_cast<const char*>(strPath), R_OK) != 0)
        return false;
    auto stored = std::make_unique<CDicomFile>();
    // The frame count is left out of the comparison with the copy only, as the copy may already
    // describe a single frame; the source must match in full.
    if (!stored->ReadFileForSerialization(strPath, false) || stored->IsUncompressed() ||
        nFrame >= stored->m_nFrameCount || !SamePixelModule(*stored, *lpSource) ||
        !SamePixelModule(*stored, copy, true))
        return false;
    MCImage* lpStored = stored->GetImage(nFrame);
    if (lpStored == nullptr || !SameImage(lpImage, lpStored))
        return false;
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        stored->CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    if (lpPixel == nullptr)
        return false;
    const CodecMarkers markers = stored->IsRLE()        ? CodecMarkers::None
                                 : stored->IsJPEG2000() ? CodecMarkers::Jpeg2000
                                                        : CodecMarkers::Jpeg;
    const auto frames = CodecFrameFragments(
        lpPixel, stored->CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0001)),
        stored->m_nFrameCount, markers);
    // Unless the fragments divide into exactly one group per frame, index nFrame could point at
    // another frame's data. The size test also keeps that index in range.
    if (frames.size() != stored->m_nFrameCount || frames[nFrame].empty())
        return false;
    // One frame: an empty offset table, then the frame's fragments as stored.
    auto lpElement = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    lpElement->SetVR(CStringA("OB"));
    // 0xFFFFFFFF is DICOM's undefined length, which marks encapsulated pixel data made of items.
    lpElement->SetLongSize(0xFFFFFFFF);
    auto* lpTable = new CDicomTag(0xFFFE, 0xE000);
    lpTable->SetShortSize(0);
    lpTable->SetLongSize(0);
    // The element takes the item over only when InsertTag succeeds; on failure it is still ours to
    // delete. The same holds for the fragments below.
    if (!lpElement->InsertTag(lpTable))
    {
        delete lpTable;
        return false;
    }
    // The numbers are item positions within the stored element, and the fragments are inserted in
    // the order listed.
    for (uint32_t i : frames[nFrame])
    {
        const CDicomTag* lpItem = lpPixel->GetSQTag(static_cast<unsigned long>(i));
        if (lpItem == nullptr)
            return false;
        auto* lpCopy = new CDicomTag(lpItem, false);
        if (!lpElement->InsertTag(lpCopy))
        {
            delete lpCopy;
            return false;
        }
    }
    // No return of false follows from here on, so the copy is not left half changed by a failed
    // check.
    const CStringA strStored = stored->GetTransferSyntax();
    if (copy.GetTransferSyntax() != strStored)
        copy.SetTransferSyntax(strStored);
    copy.DiscardImages();
    // All five elements are removed, including an extended offset table, which would describe the
    // frames of the former pixel data.
    for (unsigned short e : g_nPixelElements)
        copy.CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), e);
    copy.ReplaceTag(lpElement.release());
    copy.m_lpReadPixelData.reset();
    copy.m_vCodedDigests.clear();
    copy.m_bCreateImages = false;
    return true;
}
