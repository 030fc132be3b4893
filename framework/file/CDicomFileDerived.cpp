// Files made from other files: a derived copy of another file's identification and pixel
// description, a merge of another file's elements, folding single frames into one enhanced
// multi-frame file and back, and a file that carries a document in place of pixels.
#include "file/CDicomFile.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace
{

const char* const kEncapsulatedPDFClass = "1.2.840.10008.5.1.4.1.1.104.1";

bool IsMetaOrPixels(const CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0x0002 || lpTag->GetGroup() == 0x7FE0;
}

// A sequence element (or item) with an undefined VR filled in and the length the Part's
// explicit little-endian arithmetic gives it.
std::unique_ptr<CDicomTag> NewContainer(unsigned short nGroup, unsigned short nElement, unsigned int nLength)
{
    auto lpTag = std::make_unique<CDicomTag>(nGroup, nElement);
    if (nGroup != 0xFFFE)
        lpTag->SetVR(CStringA("SQ"));
    lpTag->SetLongSize(nLength);
    return lpTag;
}

// One functional group: a sequence of one item holding a copy of lpValue.
std::unique_ptr<CDicomTag> FunctionalGroup(unsigned short nElement, CDicomTag* lpValue, unsigned int& nLength)
{
    auto lpCopy = std::make_unique<CDicomTag>(lpValue, false);
    lpCopy->SetParentTag(nullptr);
    const unsigned int nItem = lpCopy->GetDataSize() + 8;
    auto lpItem = NewContainer(0xFFFE, 0xE000, nItem);
    lpItem->InsertTag(lpCopy.release());
    nLength = nItem + 8;
    auto lpSequence = NewContainer(0x0020, nElement, nLength);
    lpSequence->InsertTag(lpItem.release());
    return lpSequence;
}

// Every element (nGroup,nElement) in the items of the sequences (nSeqGroup,nSeqElement) of lpItem.
template <typename F> void ForEachInGroup(CDicomTag* lpItem, unsigned short nSeqGroup, unsigned short nSeqElement,
                                          unsigned short nGroup, unsigned short nElement, F f)
{
    for (unsigned long i = 0; lpItem != nullptr && i < lpItem->GetSQTagCount(); i++)
    {
        CDicomTag* lpSequence = lpItem->GetSQTag(i);
        if (lpSequence == nullptr || lpSequence->GetGroup() != nSeqGroup || lpSequence->GetElement() != nSeqElement)
            continue;
        for (unsigned long j = 0; j < lpSequence->GetSQTagCount(); j++)
        {
            CDicomTag* lpInner = lpSequence->GetSQTag(j);
            for (unsigned long k = 0; lpInner != nullptr && k < lpInner->GetSQTagCount(); k++)
            {
                CDicomTag* lpValue = lpInner->GetSQTag(k);
                if (lpValue != nullptr && lpValue->GetGroup() == nGroup && lpValue->GetElement() == nElement)
                    f(lpValue);
            }
        }
    }
}

// Copies of elements found inside sequences, added to the top level once the walk is over so
// that adding cannot disturb it.
struct FoundElements
{
    std::vector<std::unique_ptr<CDicomTag>> copies;
    void Take(CDicomTag* lpValue) { copies.push_back(std::make_unique<CDicomTag>(lpValue, false)); }
    void AddTo(CDicomHeader& header)
    {
        for (std::unique_ptr<CDicomTag>& lpValue : copies)
        {
            lpValue->SetParentTag(nullptr);
            header.AddTag(lpValue.get());
        }
    }
};

bool KeptInDocument(const CDicomTag* lpTag)
{
    const unsigned short g = lpTag->GetGroup();
    const unsigned short e = lpTag->GetElement();
    if (g == 0x0002)
        return e == 0x0000 || e == 0x0001;
    if (g == 0x0008)
        return e == 0x0005 || e == 0x0020 || e == 0x0030 || e == 0x0050 || e == 0x0090 || e == 0x1030;
    if (g == 0x0020)
        return e <= 0x000D;
    return g == 0x0010;
}

} // namespace

void CDicomFile::GetLocalDateTime(std::string& date, std::string& time)
{
    const time_t now = ::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    char szDate[16], szTime[16];
    snprintf(szDate, sizeof(szDate), "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    snprintf(szTime, sizeof(szTime), "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    date = szDate;
    time = szTime;
}

void CDicomFile::CreateDerivedFromFile(CDicomFile* lpSource)
{
    // Copies are taken before clearing, so that a file can be derived from itself.
    std::vector<std::unique_ptr<CDicomTag>> copies;
    std::vector<tagWINDOW_DATA> windows;
    std::vector<tagRESCALE_DATA> rescales;
    if (lpSource != nullptr)
    {
        for (CDicomTag* lpTag : *lpSource)
            if (lpTag != nullptr && lpTag->GetGroup() <= 0x0028)
                copies.push_back(std::make_unique<CDicomTag>(lpTag, false));
        windows = lpSource->m_vDataWindow;
        rescales = lpSource->m_vDataRescale;
    }
    const bool bPreamble = lpSource != nullptr && lpSource->m_bHasPreable;
    const bool bExplicit = lpSource == nullptr || lpSource->m_bExplicitVRFile;
    const bool bLittle = lpSource == nullptr || lpSource->m_bLittleEndianFile;
    const bool bGroupLength = lpSource != nullptr && lpSource->m_bHasGroupLength;
    const bool bCreateImages = lpSource != nullptr && lpSource->m_bCreateImages;
    const int32_t nMin = lpSource != nullptr ? lpSource->m_nMinValue : 0;
    const int32_t nMax = lpSource != nullptr ? lpSource->m_nMaxValue : 0;
    const int nCodec = lpSource != nullptr ? lpSource->GetJPEG2000Codec() : m_nCodec;

    Clear();
    m_bFreeImages = true;
    if (lpSource == nullptr)
        return;
    for (std::unique_ptr<CDicomTag>& lpCopy : copies)
    {
        lpCopy->SetParentTag(nullptr);
        CDicomTag* lpTag = lpCopy.release();
        if (!InsertTag(lpTag, true))
            delete lpTag;
    }
    SetPixelModule(*this);
    m_bHasPreable = bPreamble;
    SetImplicitVR(!bExplicit);
    SetEndian(bLittle);
    SetHasGroupLength(bGroupLength);
    CheckTransferSyntax();
    m_vDataWindow = windows;
    m_vDataRescale = rescales;
    m_bCreateImages = bCreateImages;
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
    m_nCodec = nCodec;
}

bool CDicomFile::ModifyFile(CDicomFile* lpSource, bool bRemoveMissing, CStringA* lpReason)
{
    if (lpSource == nullptr || lpSource == this)
        return true;
    // A transfer syntax chosen in the source re-encodes the frames while the header still
    // describes them as read; one that cannot be reached leaves the file's own.
    bool bResult = true;
    CDicomTag* lpSyntax =
        lpSource->CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010));
    if (lpSyntax != nullptr && lpSyntax->GetDataSize() != 0)
    {
        CStringA strReason;
        bResult = ChangeTransferSyntax(CStringA(lpSyntax->GetAsciiString()), strReason);
        if (lpReason != nullptr)
            *lpReason = strReason;
    }
    // A colour file that the merge makes grey: its frames are decoded while the header still
    // describes them, then stored as grey so that pixels and header agree.
    const bool bToGrey = GetSamplesPerPixel() >= 3 && lpSource->m_nSamplesPerPixel <= 1;
    if (bToGrey)
        RunFileTask(
            [](CDicomFile* lpFile, void*)
            {
                for (uint32_t k = 0; k < lpFile->m_nFrameCount; k++)
                    lpFile->GetImage(k);
            },
            this, nullptr);

    // The file's own meta group and pixel data stay: the source's would describe another
    // encoding or carry another file's pixels. The meta UIDs follow the data set's.
    for (CDicomTag* lpTag : *lpSource)
    {
        if (lpTag == nullptr || IsMetaOrPixels(lpTag))
            continue;
        CDicomTag* lpHeld = CDicomHeader::GetTag(lpTag->GetGroup(), lpTag->GetElement());
        if (lpHeld == nullptr || !CDicomTag::IsEqualTags(lpHeld, lpTag))
            AddTag(lpTag);
    }
    if (bRemoveMissing)
    {
        std::vector<std::pair<unsigned short, unsigned short>> missing;
        for (CDicomTag* lpTag : *this)
            if (lpTag != nullptr && !IsMetaOrPixels(lpTag) &&
                lpSource->CDicomHeader::GetTag(lpTag->GetGroup(), lpTag->GetElement()) == nullptr)
                missing.emplace_back(lpTag->GetGroup(), lpTag->GetElement());
        for (const auto& [g, e] : missing)
            RemoveTag(g, e);
    }
    KeepMetaInStep();
    if (!bToGrey)
        return bResult;
    bool bAll = !m_vImages.empty();
    for (MCImage* lpImage : m_vImages)
        bAll = bAll && lpImage != nullptr && lpImage->GetImage() != nullptr && lpImage->ConvertToGrayscale() != 0;
    if (bAll)
        RefreshImages();
    return bResult;
}

bool CDicomFile::ConvertToMultiFrame(std::vector<MCImage*>& images, std::vector<CDicomTag*>& positions,
                                     std::vector<CDicomTag*>& orientations)
{
    // Refused before anything changes when the geometry cannot be kept: a modality without
    // functional groups here, or a position and orientation missing for some frame.
    const bool bUS = IsUSModality();
    if (!(IsCTModality() || IsMRModality() || bUS || IsMGModality() || IsOTModality()))
        return false;
    if (images.empty() || positions.size() != images.size() || orientations.size() != images.size() ||
        images.size() > 0x7FFFFFFF)
        return false;
    for (size_t i = 0; i < images.size(); i++)
        if (images[i] == nullptr || images[i]->GetImage() == nullptr || positions[i] == nullptr ||
            orientations[i] == nullptr)
            return false;

    const uint32_t nOldCount = m_nFrameCount;
    CDicomTag* lpOldCount =
        CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008));
    std::unique_ptr<CDicomTag> lpKeptCount(lpOldCount != nullptr ? new CDicomTag(lpOldCount, false) : nullptr);
    ChangeFrameCount(static_cast<int>(images.size()));
    if (!ReplaceImages(images))
    {
        if (lpKeptCount != nullptr)
            AddTag(lpKeptCount.get());
        else
            RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008));
        m_nFrameCount = nOldCount;
        return false;
    }
    for (unsigned short e : {0x0013, 0x0032, 0x0037, 0x1041})
        RemoveTag(static_cast<unsigned short>(0x0020), e);

    auto lpPerFrame = NewContainer(0x5200, 0x9230, 0);
    unsigned int nTotal = 0;
    for (size_t i = 0; i < positions.size(); i++)
    {
        unsigned int nPosition = 0, nOrientation = 0;
        auto lpPosition = FunctionalGroup(bUS ? 0x930E : 0x9113, positions[i], nPosition);
        auto lpOrientation = FunctionalGroup(0x9116, orientations[i], nOrientation);
        const unsigned int nItem = nPosition + nOrientation + 24;
        auto lpItem = NewContainer(0xFFFE, 0xE000, nItem);
        lpItem->InsertTag(lpPosition.release());
        lpItem->InsertTag(lpOrientation.release());
        lpPerFrame->InsertTag(lpItem.release());
        nTotal += nItem + 8;
    }
    lpPerFrame->SetLongSize(nTotal);
    return AddTag(lpPerFrame.get());
}

void CDicomFile::ConvertMultiFrameHeaderToSingleFrame(uint64_t nFrame)
{
    ChangeFrameCount(1);
    ChangeImageNumber(nFrame >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nFrame + 1));
    if (!(IsCTModality() || IsMRModality() || IsUSModality()))
        return;

    if (CDicomTag* lpShared =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9229)))
    {
        const bool bHadThickness =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050)) != nullptr;
        const bool bHadSpacing =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0030)) != nullptr;
        if (lpShared->GetSQTagCount() != 0 && (!bHadThickness || !bHadSpacing))
        {
            FoundElements found;
            for (unsigned long i = 0; i < lpShared->GetSQTagCount(); i++)
            {
                CDicomTag* lpItem = lpShared->GetSQTag(i);
                for (unsigned long j = 0; lpItem != nullptr && j < lpItem->GetSQTagCount(); j++)
                {
                    CDicomTag* lpElement = lpItem->GetSQTag(j);
                    if (lpElement == nullptr)
                        continue;
                    const unsigned short g = lpElement->GetGroup(), e = lpElement->GetElement();
                    if ((g == 0x0018 && e == 0x0050) || (g == 0x0028 && e == 0x0030))
                        found.Take(lpElement);
                    else if (lpElement->IsSequence() || lpElement->GetSQTagCount() != 0)
                        for (unsigned long k = 0; k < lpElement->GetSQTagCount(); k++)
                        {
                            CDicomTag* lpInner = lpElement->GetSQTag(k);
                            for (unsigned long m = 0; lpInner != nullptr && m < lpInner->GetSQTagCount(); m++)
                            {
                                CDicomTag* lpValue = lpInner->GetSQTag(m);
                                if (lpValue == nullptr)
                                    continue;
                                const unsigned short vg = lpValue->GetGroup(), ve = lpValue->GetElement();
                                if ((!bHadThickness && vg == 0x0018 && ve == 0x0050) ||
                                    (!bHadSpacing && vg == 0x0028 && ve == 0x0030))
                                    found.Take(lpValue);
                            }
                        }
                }
            }
            found.AddTo(*this);
        }
        RemoveTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9229));
    }

    if (CDicomTag* lpPerFrame =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9230)))
    {
        FoundElements found;
        if (nFrame < lpPerFrame->GetSQTagCount())
        {
            CDicomTag* lpItem = lpPerFrame->GetSQTag(static_cast<unsigned long>(nFrame));
            auto take = [&found](CDicomTag* lpValue) { found.Take(lpValue); };
            ForEachInGroup(lpItem, 0x0020, 0x9113, 0x0020, 0x0032, take);
            // Ultrasound keeps its position in the volume form of the group.
            ForEachInGroup(lpItem, 0x0020, 0x930E, 0x0020, 0x0032, take);
            ForEachInGroup(lpItem, 0x0020, 0x9116, 0x0020, 0x0037, take);
        }
        found.AddTo(*this);
        RemoveTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9230));
    }
}

void CDicomFile::ConvertToEncaptulatedFile(unsigned char* pDocument, uint32_t nSize, int32_t nSeriesNumber,
                                           const char* szMimeType)
{
    // The file owns the document from here on; it is copied into its element and released.
    std::unique_ptr<unsigned char, decltype(&free)> document(pDocument, &free);
    if ((pDocument == nullptr && nSize != 0) || szMimeType == nullptr)
        return;

    std::vector<std::pair<unsigned short, unsigned short>> removed;
    for (CDicomTag* lpTag : *this)
        if (lpTag != nullptr && !KeptInDocument(lpTag))
            removed.emplace_back(lpTag->GetGroup(), lpTag->GetElement());
    for (const auto& [g, e] : removed)
        RemoveTag(g, e);
    // The images described pixels that the document file no longer has: nothing may write
    // them back as Pixel Data.
    DiscardImages();
    m_vImages.clear();
    m_vFrameStates.clear();
    m_lpReadPixelData.reset();
    SetPixelModule(*this);
    m_nFrameCount = 0;

    ConvertToPart10Uncompressed();
    ChangeImageNumber(1);
    ChangeSeriesNumber(nSeriesNumber);

    {
        CDicomTag tag(0x0042, 0x0011, nSize, pDocument);
        tag.SetVR(CStringA("OB"));
        ValidateTag(&tag);
        AddTag(&tag);
    }
    document.reset();
    auto text = [this](unsigned short g, unsigned short e, const std::string& s)
    { AddElement(g, e, s.data(), static_cast<unsigned int>(s.size())); };
    text(0x0042, 0x0012, szMimeType);
    const unsigned char version[2] = {0x00, 0x01};
    AddElement(0x0002, 0x0001, version, 2);
    text(0x0002, 0x0002, kEncapsulatedPDFClass);
    // The meta group names the implementation that wrote it.
    text(0x0002, 0x0012, static_cast<const char*>(CDicom::m_strImplementationClassUID));
    text(0x0002, 0x0013, "Korvalint V3.0");
    text(0x0002, 0x0016, "Korvalint ");
    text(0x0008, 0x0016, kEncapsulatedPDFClass);
    text(0x0008, 0x0060, "OT");
    text(0x0008, 0x0070, "KORVALINT ");
    std::string date, now;
    GetLocalDateTime(date, now);
    text(0x0008, 0x0023, date);
    text(0x0008, 0x0033, now);
    text(0x0008, 0x0021, date);
    text(0x0008, 0x0031, now);
    // The last three characters of the MIME type ("application/pdf" gives "PDF Report"); a
    // shorter type gives what it has.
    std::string mime(szMimeType);
    std::string kind = mime.size() > 3 ? mime.substr(mime.size() - 3) : mime;
    for (char& c : kind)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string title = kind.empty() ? std::string("Report") : kind + " Report";
    text(0x0008, 0x103E, title);

    // The document module: the length of the document itself (the value is padded to even
    // length), its title, and what a reader must know before showing it. A document made on a
    // workstation may show the patient's identity on its pages.
    const unsigned char length[4] = {static_cast<unsigned char>(nSize), static_cast<unsigned char>(nSize >> 8),
                                     static_cast<unsigned char>(nSize >> 16), static_cast<unsigned char>(nSize >> 24)};
    AddElement(0x0042, 0x0015, length, 4);
    text(0x0042, 0x0010, title);
    text(0x0028, 0x0301, "YES");
    text(0x0008, 0x0064, "WSD");
    text(0x0008, 0x002A, date + now);
    {
        CDicomTag conceptName(0x0040, 0xA043);
        conceptName.SetVR(CStringA("SQ"));
        AddTag(&conceptName);
    }
    // Elements the patient and study modules require to be present, empty when unknown.
    for (const auto& [g, e] : std::initializer_list<std::pair<unsigned short, unsigned short>>{{0x0008, 0x0020},
                                                                                               {0x0008, 0x0030},
                                                                                               {0x0008, 0x0050},
                                                                                               {0x0008, 0x0090},
                                                                                               {0x0010, 0x0010},
                                                                                               {0x0010, 0x0020},
                                                                                               {0x0010, 0x0030},
                                                                                               {0x0010, 0x0040},
                                                                                               {0x0020, 0x0010}})
        if (CDicomHeader::GetTag(g, e) == nullptr)
            AddElement(g, e, nullptr, 0);

    char szInstance[128] = {}, szSeries[128] = {};
    GenerateDICOMUniqueIdentifier(szInstance, CDicom::m_strSOPInstanceUIDRoot);
    GenerateDICOMUniqueIdentifier(szSeries, CDicom::m_strSeriesUIDRoot);
    text(0x0002, 0x0003, szInstance);
    text(0x0008, 0x0018, szInstance);
    text(0x0020, 0x000E, szSeries);
    if (CDicomHeader::GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x000D)) == nullptr)
    {
        char szStudy[128] = {};
        GenerateDICOMUniqueIdentifier(szStudy, CDicom::m_strSOPInstanceUIDRoot);
        text(0x0020, 0x000D, szStudy);
    }
    SetFileName(CStringA(SafeFileName(szInstance).c_str()));
}
