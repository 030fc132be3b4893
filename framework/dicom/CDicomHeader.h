#pragma once

#include "core/CStringA.h"
#include "core/Portability.h"
#include "dicom/CTagArray.h"
#include "dicom/CUSRegions.h"

#include <atomic>
#include <pthread.h>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class CDicomTag;
struct DicomOutput;

// The data-set codec: reads, writes, serialises, converts and edits whole data sets.
class CDicomHeader : public CTagArray
{
public:
    enum FileType : int
    {
        FileTypeNone = 0,
        FileTypeDicom = 1,
        FileTypeWaveform = 2,
        FileTypeDicomDir = 3,
        FileTypeTemplate = 6,
    };

    struct TAG
    {
        unsigned short group;
        unsigned short element;
    };

    struct _MEMFILE
    {
        unsigned char*& buffer;
        uint64_t capacity;
        uint64_t position;
    };

    CDicomHeader();
    CDicomHeader(CDicomHeader* lpSource, bool bWithPixelData);
    // A copy of every element but Pixel Data and its group length, without copying the pixels
    // first: what the series keeps of each file.
    static CDicomHeader* CopyWithoutPixelData(CDicomHeader* lpSource);
    // The same copy for a header that is seldom read (the original header an undo may bring
    // back): names, flags, pixel module, window and rescale values are set as the copy sets
    // them, but the elements are kept packed in one block until Materialise makes them. The
    // ultrasound regions, which point into the elements, are made with them. A data set whose
    // elements cannot all be packed exactly (pixel data inside an item) is copied at once.
    static CDicomHeader* DeferredCopyWithoutPixelData(CDicomHeader* lpSource);
    // Makes the elements of a deferred copy exactly as CopyWithoutPixelData makes them; does
    // nothing for any other header or a second time. Safe from several threads at once. False
    // without memory (the copy then stays packed). Whoever reads a deferred copy's elements or
    // regions calls it first.
    bool Materialise();
    // Whether the elements are still packed.
    bool IsDeferred() const { return m_pPacked.load(std::memory_order_acquire) != nullptr; }
    CDicomHeader(const CDicomHeader&) = delete;

private:
    enum class PixelCopy
    {
        All,         // every element, Pixel Data with its frames
        StopAtGroup, // nothing from group 7FE0 on
        SkipPixels   // every element but (7FE0,0010) and (7FE0,0000)
    };
    CDicomHeader(CDicomHeader* lpSource, PixelCopy pixels);
    // What every copy takes of the source besides its elements and pixel module.
    void CopyPlainFields(CDicomHeader* lpSource);
    // The deferred copy's elements packed from lpSource, the pixel module set on the way as
    // the copy's elements would set it; false when they cannot all be packed exactly or
    // without memory.
    bool PackElements(CDicomHeader* lpSource);
    // The elements a copy without pixel data leaves out.
    static bool IsLeftOutWithoutPixels(const CDicomTag* lpTag);

public:
    CDicomHeader& operator=(const CDicomHeader&) = delete;
    virtual ~CDicomHeader();

    // Class head
    void Clear();
    void CreatePathStrings(const CStringA& strPath);
    // The same, the path itself kept as the full name (no copy of it is made).
    void CreatePathStrings(CStringA&& strPath);
    void SetPathFileName(CStringA strPath) { CreatePathStrings(std::move(strPath)); }
    CStringA GetFileName() const { return m_strFileName; }
    CStringA GetFilePath() const { return m_strPathName; }
    CStringA GetPathFileName() const { return m_strPathFileName; }
    void SetFileName(CStringA strName) { m_strFileName = strName; }
    FileType GetFileType() const { return m_fileType; }
    void SetFileType(FileType type) { m_fileType = type; }
    void SetFileType();
    uint64_t GetFileSize() const { return m_nFileSize; }
    bool GetFirstSave() const { return m_bFirstSave; }
    int GetJPEG2000Codec() const { return m_nCodec; }
    uint64_t GetMemRequired();
    uint64_t CalculateMemRequired();
    bool IsImageFile();

    CDicomTag* GetTag(unsigned short nGroup, unsigned short nElement);
    CDicomTag* GetTag(unsigned long nIndex);
    bool GetTag(unsigned short nGroup, unsigned short nElement, CDicomTag* lpTarget);
    bool GetTag(unsigned long nIndex, CDicomTag* lpTarget);
    CDicomTag* GetTagCopy(unsigned long nIndex);
    CDicomTag* GetTagCopy(unsigned short nGroup, unsigned short nElement);
    bool AddTag(CDicomTag* lpTag);
    bool CreateTag(unsigned short nGroup, unsigned short nElement);
    bool Create(unsigned short nGroup, unsigned short nElement, unsigned int nOffset, unsigned short nShortSize,
                unsigned int nLongSize, unsigned char* pData);
    void ValidateTag(CDicomTag* lpTag);

    // Encoded sizes
    unsigned int CalculateTagDataSize(CDicomTag* lpTag);
    unsigned int CalculateVRAndSizesSize(CDicomTag* lpTag);
    unsigned int CalculateTagItemSize(CDicomTag* lpTag);
    unsigned int CalculateImageSequenceSize(CDicomTag* lpTag);
    unsigned int CalculateSequenceSize(CDicomTag* lpTag);
    unsigned int CalculateTagSize(CDicomTag* lpTag);
    unsigned int CalculateSequenceItemSize(CDicomTag* lpTag);
    unsigned int CalculateSequenceDataSize(CDicomTag* lpTag);
    void CalculateSQSize(CDicomTag* lpTag);
    unsigned int CalculatePreableSize();
    unsigned int CalculatePart10TagsSize();

    // Character-set change
    void ChangeCodePage(CStringA strOld, CStringA strNew);
    void ChangeSQCodePage(CDicomTag* lpSequence, CStringA strOld, CStringA strNew);

    // Reading
    bool ReadFile(CStringA strPath, bool bInMemory);
    bool ReadFile(FILE* fp, bool bInMemory);
    bool ReadFile(unsigned char* pData, unsigned long nSize);
    // The same from a malloc'd block that the read takes over, whatever it gives: a native
    // single frame that lies whole in it stays where it lies, the Pixel Data element then
    // holding (and freeing) the block, so that the pixels are not copied; otherwise the block
    // is freed once read.
    bool ReadFileTaking(unsigned char* pData, unsigned long nSize);
    bool ReadHeader(CStringA strPath, bool bBuffered);
    bool ReadHeader(FILE* fp, bool bBuffered);
    bool ParseFile(FILE* fp);
    bool ReadDICOMDIR(CStringA strPath, const CStringA& strPassword);
    bool ReadDICOMDIR(FILE* fp, const CStringA& strPassword);
    bool PreviewFile(CStringA strPath, bool bBuffered);
    bool PreviewFile(FILE* fp, bool bBuffered);
    bool ReadFileChecker(CStringA strPath);
    bool ReadFileChecker(FILE* fp);
    bool ParseFileChecker(FILE* fp);
    bool IsDicomImage(CStringA strPath);
    bool IsDicomImage(FILE* fp);

    // Why the last read answered false: what went wrong, the element being read (when one was)
    // and the byte offset in the source. Empty after a read that succeeded.
    struct ReadFailure
    {
        std::string what;
        bool hasElement = false;
        unsigned short group = 0;
        unsigned short element = 0;
        uint64_t offset = 0;
        bool IsSet() const { return !what.empty(); }
        // "what (element (gggg,eeee), byte n)", or "" when nothing failed.
        std::string Describe() const;
    };
    const ReadFailure& GetLastFailure() const { return m_lastFailure; }
    bool ReadTemplate(CStringA strPath);
    bool ReadTemplate(FILE* fp);
    bool IsPreview() const { return m_bPreviewFile; }
    // Cuts the frame count down to the frames the pixel data (or, after a header read, the
    // file) can hold.
    void BoundFrameCount();
    // The bytes of one frame as the pixel module describes it.
    uint64_t FrameSizeInFile();
    bool ParseAspectRatio(double& dRatio);

    bool IsDicomFile(FILE* fp);
    bool IsPapyrusFile(FILE* fp);
    bool IsLittleEndianFile(FILE* fp);
    bool IsBigEndianFile(FILE* fp);
    static bool IsValidVR(const char* szVR);
    bool ParsePart10Tags(FILE* fp);
    void CheckTransferSyntax();
    void FollowDataSetEncoding(FILE* fp);
    static void TakeDictionaryVR(CDicomTag* lpTag);
    bool SkipCommandElement(FILE* fp);
    bool ParseDicomFile(FILE* fp);
    bool ReadTags(FILE* fp, unsigned short& nGroup, unsigned short& nElement);
    bool TestTags(FILE* fp, unsigned short nGroup, unsigned short nElement);
    bool ReadInt(FILE* fp, unsigned int& nValue);
    bool ReadVRAndSizes(FILE* fp, CDicomTag* lpTag);
    bool CheckBufferSize(FILE* fp, uint64_t nSize);
    bool ReadMoreFromFile(FILE* fp, uint64_t nSize);
    bool SetTagData(FILE* fp, CDicomTag* lpTag);
    bool ParseSequence(FILE* fp, CDicomTag* lpSequence);
    bool ParseSequenceItems(FILE* fp, CDicomTag* lpSequence);
    bool ParseSequenceItem(FILE* fp, CDicomTag* lpItem);
    // True when the data end here, before nEnd, the end that a sequence or item of known length
    // declares.
    bool AtEndOfDataBefore(FILE* fp, uint64_t nEnd);
    bool ReadSequenceItemStart(FILE* fp, unsigned short& nGroup, unsigned short& nElement);
    bool ReadSequenceDelimiter(FILE* fp);
    bool ReadSequenceItemDelimiter(FILE* fp);
    bool ParseImageSequence(FILE* fp, CDicomTag* lpPixelData);
    bool ParseImageHeaderItem(FILE* fp, CDicomTag* lpPixelData);
    bool ParseImageBodyItem(FILE* fp, CDicomTag* lpPixelData);

    // Writing
    bool WriteFile(CStringA strPath);
    bool WriteFile(FILE* fp);
    // The whole file in one gathered write to a descriptor the caller opened (and closes).
    bool WriteFileToDescriptor(int fd);
    bool WritePreable(FILE* fp);
    bool WritePart10Tags(FILE* fp);
    bool WriteTagItem(FILE* fp, CDicomTag* lpTag);
    bool WriteTags(FILE* fp, CDicomTag* lpTag);
    bool WriteVR(FILE* fp, CDicomTag* lpTag);
    bool WriteShort(FILE* fp, unsigned short nValue);
    bool WriteLong(FILE* fp, unsigned int nValue);
    bool WriteVRAndSizes(FILE* fp, CDicomTag* lpTag);
    bool WriteTagData(FILE* fp, CDicomTag* lpTag);
    bool WriteSequence(FILE* fp, CDicomTag* lpTag);
    bool WriteImageSequence(FILE* fp, CDicomTag* lpTag);
    bool WriteSequenceDelimiter(FILE* fp);
    bool WriteSequenceItemDelimiter(FILE* fp);
    bool WriteSequenceItemStart(FILE* fp);
    bool WriteTemplate(CStringA strPath, bool bFlag);
    bool WriteTemplate(FILE* fp, bool bFlag);
    void WriteTag(FILE*, CDicomTag*, int, CStringA) {}
    void SwapEndianTag(CDicomTag* lpTag);
    uint64_t CalculateFileSize();

    // Memory serialisation
    static _MEMFILE* MemOpen(unsigned char*& pBuffer, unsigned long nCapacity);
    static void MemClose(_MEMFILE*& lpFile);
    static unsigned long MemWrite(const void* pSource, unsigned long nSize, unsigned long nCount, _MEMFILE* lpFile);
    bool SerializeFile(unsigned char*& pBuffer, unsigned long& nSize);
    bool SerializeFileForNetTransfer(unsigned char*& pBuffer, unsigned long& nSize);
    bool SerializePreable(_MEMFILE* lpFile);
    bool SerializePart10Tags(_MEMFILE* lpFile);
    bool SerializeTagItem(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeTags(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeVR(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeShort(_MEMFILE* lpFile, unsigned short nValue);
    bool SerializeLong(_MEMFILE* lpFile, unsigned int nValue);
    bool SerializeVRAndSizes(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeTagData(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeSequence(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeImageSequence(_MEMFILE* lpFile, CDicomTag* lpTag);
    bool SerializeSequenceDelimiter(_MEMFILE* lpFile);
    bool SerializeSequenceItemDelimiter(_MEMFILE* lpFile);
    bool SerializeSequenceItemStart(_MEMFILE* lpFile);

    // Conversions
    void ConvertToExplicitVR();
    void ConvertToExplicitVR(std::vector<CDicomTag*>& list);
    void ConvertToImplicitVR();
    void ConvertToImplicitVR(std::vector<CDicomTag*>& list);
    void ConvertToBigEndian();
    // Media Storage SOP Class and Instance UIDs (0002,0002) and (0002,0003) take the values of
    // SOP Class and Instance UID (0008,0016) and (0008,0018) of a file with a meta group.
    void KeepMetaInStep();
    void ConvertToPart10();
    void ConvertToPart10(CStringA strSyntax);
    void ConvertToPart10Uncompressed();
    void CreateMetaHeader(const char* szSyntax, const char* szClass, const char* szInstance);
    bool ConvertToNema2();
    void SetTransferSyntax(CStringA strUID);
    void SetImplicitVR(bool bImplicit) { m_bExplicitVRFile = !bImplicit; }
    void SetEndian(bool bLittleEndian) { m_bLittleEndianFile = bLittleEndian; }
    void SetPreable(bool bPreamble);
    void SetQuality(int nQuality) { m_nQuality = static_cast<uint16_t>(nQuality); }
    int GetQuality() const { return m_nQuality; }
    void SetPatientName(CStringA strName);
    void SetPatientID(CStringA strID);
    int ModifyTagValue(CDicomTag* lpMatch, CDicomTag* lpReplacement, int nMode);
    int ModifySQTagValue(CDicomTag* lpSequence, CDicomTag* lpMatch, CDicomTag* lpReplacement, int nMode,
                         CStringA strCharacterSet);
    static bool IsEditableTag(unsigned short nGroup, unsigned short nElement);
    static bool IsAlphaNumeric(unsigned short nGroup, unsigned short nElement);
    static bool TagCanDeleted(unsigned short nGroup, unsigned short nElement);
    // The four text copies are malloc'ed and freed by the caller with free(); null without memory.
    char* CStringToChar(const CStringA& str);
    static char* CStringToChar(const CStringA& str, CStringA strCodePage);
    char* CStringToCharSimple(const CStringA& str);
    static char* CStringToCharSimple(const CStringA& str, const CStringA& strCodePage);
    CStringA CharToCString(const char* sz);
    static CStringA CharToCString(const char* sz, CStringA strCodePage);
    CStringA CharToCStringSimple(const char* sz);
    static CStringA CharToCStringSimple(const char* sz, const CStringA& strCodePage);

    // Element editing
    bool AddDICOMDIRTag(CDicomTag* lpTag);
    bool ReplaceTag(CDicomTag* lpTag);
    bool RemoveTag(unsigned long nIndex);
    bool RemoveTag(unsigned short nGroup, unsigned short nElement);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, short nValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, int nValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, unsigned short nValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, unsigned int nValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, float fValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, double dValue);
    bool ModifyValue(unsigned short nGroup, unsigned short nElement, char const* pValue, unsigned int nLength);
    bool ModifyWrongCodePageTag(CDicomTag* lpTag);

    // Sequence items and DICOMDIR offsets
    CDicomTag* GetSQTag(CDicomTag* lpSequence, unsigned long nItem, unsigned short nGroup, unsigned short nElement);
    void InsertSQTag(CDicomTag* lpSequence, unsigned long nItem, CDicomTag* lpTag, CStringA strCharacterSet);
    void AddSQTag(CDicomTag* lpSequence, unsigned long nItem, CDicomTag* lpTag, CStringA strCharacterSet);
    void RemoveSQTag(CDicomTag* lpSequence, unsigned long nItem, unsigned short nGroup, unsigned short nElement,
                     CStringA strCharacterSet);
    void ValidateDICOMDIROffsets();

    // Frame geometry and display attributes
    CDicomTag* GetPixelSpacingTag(unsigned long nFrame);
    CDicomTag* GetImagePositionTag(unsigned long nFrame);
    CDicomTag* GetImageOrientationTag(unsigned long nFrame);
    CDicomTag* GetSliceThicknessTag(unsigned long nFrame);
    CDicomTag* GetWindowCenterTag(unsigned long nFrame);
    CDicomTag* GetWindowWidthTag(unsigned long nFrame);
    CDicomTag* GetRescaleInterceptTag(unsigned long nFrame);
    CDicomTag* GetRescaleSlopeTag(unsigned long nFrame);
    CDicomTag* GetRescaleTypeTag(unsigned long nFrame);
    bool GetImagePosition(unsigned long nFrame, double& x, double& y, double& z);
    bool GetImageOrientation(unsigned long nFrame, double& rx, double& ry, double& rz, double& cx, double& cy,
                             double& cz);
    bool GetImageOrientation(unsigned long nFrame, CStringA* lpLabels);
    bool GetSliceThickness(unsigned long nFrame, double& dThickness);
    void SetupPixelSpacing();
    void SetupSliceThickness();
    bool GetOrgPixelSpacing(unsigned long nFrame, double& x, double& y);
    bool GetOrgSliceThickness(unsigned long nFrame, double& dThickness);
    bool HasPixelSpacing();
    bool HasUSRegions() const { return m_clUSRegions.GetUSRegionCount() > 0; }
    bool HasSequence();
    bool GetPaddingValue(int& nValue);
    bool HasVOILUT();
    unsigned long GetVOILUTCount();
    bool GetVOILUT(unsigned long nIndex, std::vector<int>& vEntries, int& nFirstMapped);
    void SetPixelSpacing(unsigned long nFrame, double x, double y);
    void SetSliceThickness(unsigned long nFrame, double dThickness);
    bool SetPlanarConfiguration(unsigned short nValue);

    // Geometric edits: orientation, overlays and ultrasound regions follow the image
    void RotateOrientationLeft(unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    void RotateOrientationRight(unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    void RotateOrientationSemicircle(unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    void FlipOrientationHorizontal(unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    void FlipOrientationVertical(unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    void RotateOverlaysLeft();
    void RotateOverlaysRight();
    void RotateOverlaysSemicircle();
    void FlipOverlaysHorizontal();
    void FlipOverlaysVertical();
    void ResizeOverlays(int nWidth, int nHeight);
    void ResizeOverlayCanvas(int nWidth, int nHeight, int nAnchor);
    void CropOverlays(CRect& rcCrop);
    CUSRegions* GetUSRegions() { return &m_clUSRegions; }
    // The letter of the opposite patient direction (A-P, L-R, H-F); 0 for any other byte.
    static char OppositeDirection(char ch);
    void RotateUSRegionsLeft() { m_clUSRegions.RotateLeft(static_cast<int>(m_nColumns)); }
    void RotateUSRegionsRight() { m_clUSRegions.RotateRight(static_cast<int>(m_nRows)); }
    void RotateUSRegionsSemicircle()
    {
        m_clUSRegions.RotateSemicircle(static_cast<int>(m_nColumns), static_cast<int>(m_nRows));
    }
    void FlipUSRegionsHorizontal() { m_clUSRegions.FlipHorizontal(static_cast<int>(m_nColumns)); }
    void FlipUSRegionsVertical() { m_clUSRegions.FlipVertical(static_cast<int>(m_nRows)); }
    void ResizeUSRegions(int nWidth, int nHeight)
    {
        m_clUSRegions.Resize(static_cast<int>(m_nColumns), static_cast<int>(m_nRows), nWidth, nHeight);
    }
    void ResizeUSRegionCanvas(int nWidth, int nHeight, int nAnchor)
    {
        m_clUSRegions.ResizeCanvas(static_cast<int>(m_nColumns), static_cast<int>(m_nRows), nWidth, nHeight, nAnchor);
    }
    void CropUSRegions(CRect& rcCrop) { m_clUSRegions.Crop(rcCrop); }

private:
    // op 0 left, 1 right, 2 half turn, 3 horizontal flip, 4 vertical flip.
    void EditOrientation(int nOp, unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient);
    template <typename F> void EditOverlays(F edit);
    CDicomTag* FunctionalTag(unsigned long nFrame, unsigned short nSeqGroup, unsigned short nSeqElement,
                             unsigned short nGroup, unsigned short nElement, bool bDecisive);
    int ReadNumbers(CDicomTag* lpTag, double* pValues, int nCount);
    int WriteInFunctionalGroups(unsigned short nGroup, unsigned short nElement, const CStringA& strText);

    // One element encoder serves the file writer and both serialisations.
    bool EncodeTagItem(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeTags(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeVR(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeShort(DicomOutput& out, unsigned short nValue);
    bool EncodeLong(DicomOutput& out, unsigned int nValue);
    bool EncodeVRAndSizes(DicomOutput& out, CDicomTag* lpTag, uint64_t nDataSize);
    bool EncodeTagData(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeSequence(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeSequenceEntry(DicomOutput& out, CDicomTag* lpSub);
    // Where each entry of a top-level sequence starts in the file as written (empty if unknown).
    std::vector<uint64_t> EncodedEntryPositions(CDicomTag* lpSequence);
    bool EncodeImageSequence(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeDelimiter(DicomOutput& out, unsigned short nElement);
    bool EncodePreable(DicomOutput& out);
    bool EncodePart10Tags(DicomOutput& out);
    bool EncodeNativePixelData(DicomOutput& out, CDicomTag* lpTag);
    bool EncodeFile(DicomOutput& out);
    // The data set after the meta group is one raw deflate stream.
    bool IsDeflatedSyntax();
    // What a file write does to the data set before it is encoded.
    void PrepareFileWrite();
    template <typename F> bool WriteBeside(const CStringA& strPath, bool bWriterCloses, F write);
    bool EncodeDataSet(DicomOutput& out);
    bool IsTopLevelNativePixelData(CDicomTag* lpTag);
    bool IsWrittenAsSequence(CDicomTag* lpTag);
    CStringA WrittenVR(CDicomTag* lpTag, uint64_t nDataSize);

    // The bytes a read leaves free before each native frame of nFrameSize bytes, so that the
    // file object can make the frame's block its image without a copy; 0 here.
    virtual unsigned int NativeFrameRoom(uint64_t nFrameSize);

    // Reading helpers
    // The nSize bytes at the read position when the bytes at hand hold them already (a header
    // read's window, the parsing thread's read-ahead block), for the element loop's many small
    // reads without a call or a copy; null when they are to be read. Defined and used where the
    // reader is.
    inline const unsigned char* HeldBytes(FILE* fp, uint64_t nSize) const;
    inline bool Peek(FILE* fp, unsigned char* pBytes, uint64_t nSize);
    // An element of an explicit little-endian data set whose VR has a 16-bit length and whose
    // bytes are at hand, read and taken in one step by the data set, or by lpItem when it is an
    // item's (most elements of a header); the element loops read any other in steps.
    enum class PlainRead
    {
        No,    // not such an element: nothing was read
        Read,  // read and taken; the position is after it
        AtEnd, // read and taken, and the data end with it
    };
    PlainRead ReadPlainElement(FILE* fp, unsigned short nGroup, unsigned short nElement, CDicomTag* lpItem = nullptr);
    inline bool ReadBytes(FILE* fp, unsigned char* pBytes, uint64_t nSize);
    bool PeekFromSource(FILE* fp, unsigned char* pBytes, uint64_t nSize);
    // Stream reads are positioned: only the offset moves.
    void Seek(FILE*, uint64_t nOffset) { m_nFileOffset = nOffset; }
    bool InflateDataSet(FILE* fp);
    // Values read without a VR whose dictionary VR is "US or SS" take the sign of the
    // image's pixels, in the data set and in every item.
    static void TypePixelValues(std::vector<CDicomTag*>& list);
    bool ReadNativeFrames(FILE* fp, CDicomTag* lpTag);
    bool ReadWholeFile(FILE* fp);
    bool ReadFromMemory(unsigned char* pData, unsigned long nSize, bool bTake);
    bool ReadFragment(FILE* fp, CDicomTag* lpPixelData);
    template <typename F> bool ReadFromPath(CStringA strPath, F read);
    void DeleteTagsFrom(size_t nCount);
    bool ParseElementBody(FILE* fp, CDicomTag* lpItem, std::unique_ptr<CDicomTag> tag, bool bDefinedItem);
    // Hand a newly read element to the data set or to an item; on success the pointer is
    // released, on failure it still owns the element.
    bool AdoptTag(std::unique_ptr<CDicomTag>& tag);
    static bool AdoptItem(CDicomTag* lpParent, std::unique_ptr<CDicomTag>& tag);
    void FinishRead();
    bool SetUpAfterRead();

protected:
    // Record why a read fails (the latest record wins) and answer false.
    bool Fail(const std::string& what);
    bool Fail(const std::string& what, unsigned short nGroup, unsigned short nElement);
    // A public read starts with no reason and ends with one whenever it answers false.
    void BeginRead() { m_lastFailure = ReadFailure(); }
    bool EndRead(bool bOk, const char* szGeneric);

private:
    void PrepareEncoding();
    unsigned short Swap16(unsigned short v) const
    {
        return m_bLittleEndianFile ? v : static_cast<unsigned short>((v >> 8) | (v << 8));
    }
    unsigned int Swap32(unsigned int v) const { return m_bLittleEndianFile ? v : __builtin_bswap32(v); }
    void SetTransferSyntaxElement(const char* szUID);
    void RecodeItem(CDicomTag* lpItem, const CStringA& strFrom, const CStringA& strTo, CDicomTag* lpSequence);
    bool RecodeText(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo, std::vector<unsigned char>& out,
                    unsigned short& nShort, unsigned int& nLong);
    bool ReplaceText(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo);
    bool CanRecode(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo);
    bool CanRecodeAll(std::vector<CDicomTag*>& list, const CStringA& strFrom, const CStringA& strTo);
    void ChooseMetaUIDs(CStringA& strClass, CStringA& strInstance);
    void ConvertLengths(std::vector<CDicomTag*>& list, bool bExplicit);
    size_t InsertionPosition(unsigned short nGroup, unsigned short nElement);

public:
    bool m_bIsStartedAsNEMA;
    CStringA m_strFileName;
    CStringA m_strPathName;
    CStringA m_strPathFileName;
    bool m_bFirstSave;
    unsigned char* m_lpFileData;
    uint64_t m_nFileSize;
    uint64_t m_nSizeReaded;
    uint64_t m_nFileOffset;
    FileType m_fileType;
    unsigned char m_lpPreamble[128];
    unsigned char m_lpPrefix[5];
    unsigned char* m_lpUnparsedData;
    uint64_t m_nUnparsedDataSize;
    uint64_t m_nParsedDataSize;
    bool m_bReadHeader;
    bool m_bCheckForImage;
    bool m_bPreviewFile;
    bool m_bFileChecker;
    uint16_t m_nQuality;
    uint64_t m_nMemRequired;
    CUSRegions m_clUSRegions;
    std::vector<double> m_vOrgPixelSpacingX;
    std::vector<double> m_vOrgPixelSpacingY;
    std::vector<double> m_vOrgSliceThickness;
    int m_nCodec;
    // The lock of the window values, held in the data set itself (a handle to m_windowMutex):
    // a series makes and frees a data set per file.
    HANDLE m_hWindowMutex;

private:
    pthread_mutex_t m_windowMutex;
    bool m_bOwnFileData; // false while a caller's memory block is parsed
    // While a block taken over (ReadFileTaking) is parsed: its native frame may keep it.
    bool m_bFrameMayTakeData = false;
    // A deflated data set is inflated as far as the parse asks, no farther.
    struct InflateState;
    struct InflateStateDeleter
    {
        void operator()(InflateState* p) const;
    };
    std::unique_ptr<InflateState, InflateStateDeleter> m_pInflate;
    bool InflateMore(uint64_t nUpTo);
    bool InflateAll();
    void EndInflate();
    int m_nSequenceDepth; // nesting of the sequence being read
    ReadFailure m_lastFailure;
    // A deferred copy's packed elements (a malloc block), null once they are made.
    std::atomic<unsigned char*> m_pPacked;
    // The parsing thread's read-ahead block while a parse runs on it, else null.
    const void* m_pReadAhead = nullptr;
};
