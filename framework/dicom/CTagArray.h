#pragma once

#include "core/CStringA.h"
#include "dicom/CPixelModule.h"
#include "image/MCImage.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

class CDicomTag;

// One data set in memory: owned elements kept in tag order, and the flags that say how
// the data set is encoded.
class CTagArray : public CPixelModule, public std::vector<CDicomTag*>
{
public:
    CTagArray();
    CTagArray(const CTagArray&) = delete;
    CTagArray& operator=(const CTagArray&) = delete;
    virtual ~CTagArray();

    // Element store
    // Takes ownership of lpTag when it answers true: appended in tag order, or merged into the
    // element already held (lpTag is then deleted and set to the held one). False (null) leaves
    // it with the caller.
    bool InsertTag(CDicomTag*& lpTag, bool bCheck);
    // Copies lpTag in at its place (or into the element of the same tag); the caller keeps it.
    bool AddTag(CDicomTag* lpTag);
    unsigned long GetTagCount() const { return static_cast<unsigned long>(size()); }
    // The held element, owned by the data set; null when absent.
    CDicomTag* GetTag(unsigned long nIndex);
    // The first held element of that tag in the list's order. Where the list is in tag order
    // (as a read or a copy leaves it) the look-up searches by halves; what it knows of the
    // order is checked against the list at each call, so that changes made to the list
    // directly are seen. Code that changes the tag or the place of a held element in place
    // (without a change of the list's length) calls TagsChanged.
    CDicomTag* GetTag(unsigned short nGroup, unsigned short nElement);
    void TagsChanged() { m_nOrdered.store(0, std::memory_order_relaxed); }
    // Elements the calling thread's tag look-ups have examined so far (a count for tests and
    // benchmarks).
    static unsigned long LookupSteps();
    // Copies the held element into lpTarget; false when absent.
    bool GetTag(unsigned long nIndex, CDicomTag* lpTarget);
    bool GetTag(unsigned short nGroup, unsigned short nElement, CDicomTag* lpTarget);
    // A new copy that the caller deletes; null when absent.
    CDicomTag* GetTagCopy(unsigned long nIndex);
    CDicomTag* GetTagCopy(unsigned short nGroup, unsigned short nElement);
    // Deletes the held element; false when absent.
    bool RemoveTag(unsigned long nIndex);
    bool RemoveTag(unsigned short nGroup, unsigned short nElement);

    unsigned int CalculateTagSize(CDicomTag* lpTag);
    unsigned int CalculateSequenceItemSize(CDicomTag* lpTag);
    unsigned int CalculateSequenceDataSize(CDicomTag* lpTag);
    void UpdateSQSize(CDicomTag* lpTag);
    void UpdateGroupLengthField(unsigned short nGroup);
    void UpdateSQGroupLengthField(CDicomTag* lpSequence, unsigned short nGroup);
    void InsertSQGroupLengthField(CDicomTag* lpSequence);
    void SetHasGroupLength(bool bValue);
    void ChangeCodePage(CStringA strOld, CStringA strNew);
    void ChangeSQCodePage(CDicomTag* lpSequence, CStringA strOld, CStringA strNew);
    void UpdateTransferSyntax();
    CStringA GetTransferSyntax();
    CStringA GetCodePageString();
    unsigned int GetCodePage();

    bool GetHasPreable() const { return m_bHasPreable; }
    void SetHasPreable(bool bValue) { m_bHasPreable = bValue; }
    bool IsImplicitVR() const { return !m_bExplicitVRFile; }
    bool IsBigEndian() const { return !m_bLittleEndianFile; }
    bool HasGroupLength() const { return m_bHasGroupLength; }
    void WriteTagToTextFile(FILE*, CDicomTag*, int, CStringA) {}

    // Attributes
    CStringA GetPatientName();
    CStringA GetPatientID();
    CStringA GetPatientSex();
    CStringA GetPatientBirthDate();
    CStringA GetPatientAge();
    CStringA GetPatientWeight();
    CStringA GetPatientPosition();
    CStringA GetReferPhysician();
    CStringA GetReferringPhysician();
    CStringA GetInstitutionalDepartmentName();
    CStringA GetInstitutionName();
    CStringA GetAccessionNumber();
    CStringA GetProtocolName();
    CStringA GetContrastBolusAgent();
    CStringA GetBodyPartExamined();
    CStringA GetModality();
    CStringA GetModalitiesInStudy();
    CStringA GetManufacturer();
    CStringA GetModelName();
    CStringA GetStationName();
    CStringA GetStudyDate();
    CStringA GetStudyTime();
    CStringA GetStudyID();
    CStringA GetStudyInstanceUID();
    CStringA GetStudyDescription();
    CStringA GetStudyComments();
    CStringA GetSeriesInstanceUID();
    CStringA GetSeriesDescription();
    CStringA GetSeriesDate();
    CStringA GetSeriesTime();
    CStringA GetSeriesNumber();
    CStringA GetSOPClassUID();
    CStringA GetSOPInstanceUID();
    CStringA GetFrameOfReferenceUID();
    CStringA GetImageType();
    CStringA GetImageDate();
    CStringA GetImageTime();
    CStringA GetAcquisitionDate();
    CStringA GetAcquisitionTime();
    CStringA GetAcquisitionNumber();
    CStringA GetPhotometricInterpretation();
    CStringA GetCompletionFlag();
    CStringA GetVerificationFlag();
    CStringA GetStructuredReportTitle();
    CStringA GetInstanceCreationDate();
    CStringA GetInstanceCreationTime();

    int GetInstanceNumber();
    void GetSliceLocation(unsigned long nFrame, double& x, double& y, double& z);
    bool GetPixelSpacing(unsigned long nFrame, double& x, double& y);
    bool GetPixelSpacing(CDicomTag* lpTag, double& x, double& y);
    bool GetPalette(tagCUSTOMPALETTE& palette);

    bool IsCTModality();
    bool IsMRModality();
    bool IsMGModality();
    bool IsUSModality();
    bool IsPTModality();
    bool IsOTModality();
    bool IsRTDOSEModality();
    bool IsEnhancedUSModality();

    bool IsMonochrome1();
    bool IsMonochrome2();
    bool IsMonochrome();
    bool IsPaletteColor();
    bool IsRGBColor();
    bool IsARGBColor();
    bool IsRGBAColor();
    bool IsHSVColor();
    bool IsCMYKColor();
    bool IsYBRFullColor();
    bool IsYBRFull422Color();
    bool IsYBRPartial422Color();
    bool IsYBR_ICT();
    bool IsYBR_RCT();

    bool IsRLE();
    bool IsJPEG();
    bool IsJPEGLossless();
    bool IsJPEG_LS();
    bool IsJPEG_LS_Lossless();
    bool IsJPEG2000();
    bool IsJPEG2000_Lossless();
    bool IsMPEG();
    bool IsUncompressed();
    bool IsCompressed() { return !IsUncompressed(); }
    // One of the standard syntaxes this program reads (native or compressed).
    bool IsKnownTransferSyntax();

protected:
    // A new element holding a copy of lpTag; Pixel Data of a Pixel Data class keeps its frames.
    static CDicomTag* NewCopy(CDicomTag* lpTag, bool bPixelClass);
    // Overwrites lpHeld with a copy of lpTag, frames included.
    static void CopyInto(CDicomTag* lpHeld, CDicomTag* lpTag);
    // Encoded size in the data set's encoding; shared with the codec.
    unsigned int TagSize(CDicomTag* lpTag, bool bExplicit);
    unsigned int ItemSize(CDicomTag* lpTag, bool bExplicit);
    CStringA Decoded(unsigned short nGroup, unsigned short nElement);
    CStringA Ascii(unsigned short nGroup, unsigned short nElement);
    bool PhotometricIs(const char* szValue);
    bool TransferSyntaxIn(const char* const* uids);
    void SumItemGroup(CDicomTag* lpItem, unsigned short nGroup, bool bInsert);

private:
    // How far from the start the list is known to be in tag order: the count in the low 32
    // bits, and in the high ones a mark of the list's block and of its last element in
    // order then (both change when the list is reallocated or changed before that element).
    // One word, so that threads that look up in the same unchanged data set at once always
    // read a whole state.
    mutable std::atomic<uint64_t> m_nOrdered{0};
    // The length of the list in order from its start, as far as the state says or farther.
    size_t OrderedLength() const;

public:
    bool m_bHasPreable;
    bool m_bExplicitVRFile;
    bool m_bLittleEndianFile;
    bool m_bHasGroupLength;
};
