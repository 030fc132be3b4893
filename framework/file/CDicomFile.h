#pragma once

#include "core/CRect.h"
#include "core/CStringA.h"
#include "core/Portability.h"
#include "dicom/CDicomHeader.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CDicomTag;
class CDicomTag7FE0;
class CUSRegion;
struct CodecFrameDecoder;
class MCImage;

// A file we have read: its elements and, per frame, the decoded image. A read can decode
// every frame up front; otherwise a frame is decoded the first time someone asks for it.
class CDicomFile : public CDicomHeader
{
public:
    // Serialises first decoding of frames, frame insertion and image size changes. Created
    // and closed by the toolkit's process-wide object (dicom/CDicom.cpp).
    static HANDLE m_hDicomFileMutex;
    // Multi-frame ultrasound files read while this is on decode their frames on request.
    static bool m_bDisableUndoInUS;

    // --- construction -----------------------------------------------------------------
    CDicomFile();
    explicit CDicomFile(CStringA strPath);
    CDicomFile(CDicomFile* lpSource, bool bWithPixelData);
    explicit CDicomFile(CDicomHeader* lpHeader);
    // The caller keeps data; the object copies what it needs.
    CDicomFile(const unsigned char* pData, uint64_t nSize, bool bCreateImages);
    // The same from a malloc'd block that the file takes over (CDicomHeader::ReadFileTaking).
    CDicomFile(unsigned char* pData, uint64_t nSize, bool bCreateImages, bool bTakeData);
    // New Secondary Capture files. Null or empty UIDs are generated under the process's roots.
    // The image form takes over the images; the compressed-frame form the frames' data (malloc
    // blocks); the raw form copies one frame of pixels (null: black).
    using FileMode = int32_t;
    struct _COMPRESSEDFRAME
    {
        uint8_t reserved[8];
        uint32_t length;
        unsigned char* data;
    };
    CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
               const char* szSeries, int nColumns, int nRows, FileMode nMode, double dFrameTime,
               std::vector<MCImage*>& images);
    CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
               const char* szSeries, int nColumns, int nRows, FileMode nMode, double dFrameTime, uint32_t nFrameCount,
               _COMPRESSEDFRAME* lpFrames);
    // bSigned: 16-bit grey samples in two's complement.
    CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
               const char* szSeries, int nColumns, int nRows, FileMode nMode, const unsigned char* pPixels,
               bool bSigned = false);
    bool CreateOTFile();
    static CDicomTag7FE0* InsertCompressedFrames(CDicomFile* lpFile, _COMPRESSEDFRAME* lpFrames);
    void UpdateCompressedFramesOffsets();
    CDicomFile(const CDicomFile&) = delete;
    CDicomFile& operator=(const CDicomFile&) = delete;
    ~CDicomFile() override;

    void Clear();

    // --- reading ----------------------------------------------------------------------
    bool ReadFile(CStringA strPath, bool bCreateImages);
    bool ReadFile(FILE* fp, bool bCreateImages);
    bool ReadFile(const unsigned char* pData, uint64_t nSize, bool bCreateImages);
    // With bTakeData, pData is a malloc'd block taken over whatever the read gives.
    bool ReadFile(unsigned char* pData, uint64_t nSize, bool bCreateImages, bool bTakeData);
    bool ReadFileForSerialization(CStringA strPath, bool bCreateImages);
    bool ReadFileInSafeMode(CStringA strPath, bool bKeepPixelData);
    bool PreviewFile(CStringA strPath);
    bool PreviewFile(FILE* fp);
    bool IsDicomImage(CStringA strPath);
    bool IsDicomImage(FILE* fp);
    // A plain file or a password-protected container; a new object the caller deletes.
    static CDicomFile* ReadFile(CStringA strPath, CStringA strPassword);
    static bool IsEncryptedFile(CStringA strPath);

    // --- image slots ------------------------------------------------------------------
    MCImage* GetImage(uint32_t nFrame);
    bool IsImageNull(uint64_t nFrame);
    void SetImageNull(uint64_t nFrame);
    void DiscardImage(uint64_t nFrame);
    void DiscardImages();
    void SetImages(std::vector<MCImage*>& images);
    static void SetImages(CDicomFile* lpFile, std::vector<MCImage*>& images);
    void SetFreeImages(bool bFree) { m_bFreeImages = bFree; }
    bool GetFreeImages() const { return m_bFreeImages; }
    int32_t GetMinValue() const { return m_nMinValue; }
    int32_t GetMaxValue() const { return m_nMaxValue; }
    bool GetCreateImages() const { return m_bCreateImages; }
    void SetCreateImages(bool bCreate) { m_bCreateImages = bCreate; }

    // --- frame states -------------------------------------------------------------------
    enum FrameState : uint8_t
    {
        FrameNotDecoded,
        FrameDecoded,
        FrameDamaged, // decoded from a truncated stream: the image is partial
        FrameFailed   // no image; the file keeps its Pixel Data
    };
    // What decoding made of frame nFrame; a failed frame is not decoded again on request.
    FrameState GetFrameState(uint32_t nFrame) const;
    void SetFrameState(uint32_t nFrame, FrameState state);
    // True when some frame failed or is damaged.
    bool HasBadFrames() const;

    // --- switches ---------------------------------------------------------------------
    bool GetCreateSingleImage() const { return m_bCreateSingleImage; }
    void SetCreateSingleImage(bool bSingle) { m_bCreateSingleImage = bSingle; }
    static bool GetDisableUndoInUS() { return m_bDisableUndoInUS; }
    static void SetDisableUndoInUS(bool bDisable) { m_bDisableUndoInUS = bDisable; }

    // --- ultrasound regions -----------------------------------------------------------
    void UpdateUSRegion();
    uint64_t GetUSRegionCount();
    CUSRegion* GetUSRegion();
    CUSRegion* GetUSRegionTissue();
    CUSRegion* GetUSRegion(uint64_t nIndex);
    uint64_t GetCurrentUSRegion();
    void SetCurrentUSRegion(uint64_t nIndex);
    bool GetUSRegionRect(CRect& rect);
    bool GetUSRegionRect(uint64_t nIndex, CRect& rect);
    bool GetShowAllUSRegions();
    void SetShowAllUSRegions(bool bShowAll);

    // --- file names -------------------------------------------------------------------
    static CStringA GetPathFromFullName(CStringA strPath);
    static CStringA GetFileNameFromFullName(CStringA strPath);
    static CStringA GetFileTitleFromFullName(CStringA strPath);
    static CStringA GetCurrentDirectory();
    CStringA GetFileTitle();

    // --- decoding ---------------------------------------------------------------------
    bool CreateImages();
    bool CreateImage(uint32_t nFrame);
    // The compression name of the transfer syntax, compared without regard to case.
    bool IsCompression(const char* szName) const;
    bool CreateImagesUncompressed(uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    void CreateImageUncompressed(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth);

    // Sample buffers (malloc blocks the caller frees; null when the layout does not apply).
    // The frame forms read the Pixel Data element's frame; the buffer forms convert one
    // decoded frame of nDataSize bytes and never read past it.
    unsigned char* GetCharImage(uint32_t nFrame, uint64_t& nSize);
    unsigned char* GetCharImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize);
    unsigned short* GetShortImage(uint32_t nFrame, uint64_t& nSize);
    unsigned short* GetShortImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize);
    unsigned int* GetIntImage(uint32_t nFrame, uint64_t& nSize);
    unsigned int* GetIntImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize);
    // Packed 12-bit samples to 16-bit words: a new block of nLength * 4 / 3 bytes (even).
    static unsigned char* Convert12To16Bits(const unsigned char* pData, uint64_t nLength);

    // Range scans; each also records the result in m_nMinValue and m_nMaxValue.
    void CalculateMinMaxValues(const unsigned char* pData, uint64_t nLength, int& nMax, int& nMin, bool& bSigned);
    void CalculateMinMaxValues(const unsigned short* pData, uint64_t nLength, int& nMax, int& nMin, bool& bSigned);
    void CalculateMinMaxValues(unsigned int* pData, uint64_t nLength, int& nMax, int& nMin, bool& bSigned);

    // The bits per pixel of the images made for this file (8, 16, 24 or 32).
    int8_t GetImageDepth();

    // --- window values and pixel ranges -------------------------------------------------
    void CreateWindowValues(uint32_t nFrame, int32_t nMax, int32_t nMin);
    void CreateWindowValues(uint32_t nFrame);
    void SetMinMaxValues(int32_t nMin, int32_t nMax);
    bool GetSmallestPixelValue(int& nValue);
    bool GetLargestPixelValue(int& nValue);
    void GetTrueWindowValues(uint64_t nFrame, int& nCenter, int& nWidth);
    void GetSlopedWindowValues(uint64_t nFrame, int& nCenter, int& nWidth);
    int32_t GetSlopedWindowCenter(uint64_t nFrame, int nCenter);
    int32_t GetSlopedWindowWidth(uint64_t nFrame, int nWidth);
    int32_t GetWindowCenter(uint64_t nFrame);
    int32_t GetDefWindowCenter(uint64_t nFrame);
    int32_t GetMinWindowCenter(uint64_t nFrame);
    int32_t GetMaxWindowCenter(uint64_t nFrame);
    int32_t GetWindowWidth(uint64_t nFrame);
    int32_t GetDefWindowWidth(uint64_t nFrame);
    int32_t GetMinWindowWidth(uint64_t nFrame);
    int32_t GetMaxWindowWidth(uint64_t nFrame);
    // Whether a grey image of the file is shown inverted: as the presentation's shape (2050,0020)
    // says (INVERSE or IDENTITY), else as its photometric interpretation (MONOCHROME1) says.
    bool ShowsInverted(bool bMonochrome1);
    // The bits of an output entry of VOI LUT nIndex (its descriptor's third value); a descriptor
    // without a usable depth gives the bits the entries need.
    int GetVOILUTBits(unsigned long nIndex, const std::vector<int>& vEntries);
    // The ratios the decoder squares pixels by (pixel aspect, then pixel spacing; 0 or 1: none),
    // and a size stretched by one of them.
    void GetSquaringRatios(double (&ratios)[2]);
    static void StretchBy(double dRatio, unsigned int& nWidth, unsigned int& nHeight);

    // --- encoding and frame replacement -------------------------------------------------
    bool ReplaceImages(std::vector<MCImage*>& images);
    static bool ReplaceImages(CDicomFile* lpFile, std::vector<MCImage*>& images);
    // As ReplaceImages on a copy of lpSource (one image per frame of the source), but a frame
    // whose image is still the one its encoded bytes in the source stand for keeps those bytes:
    // only changed frames are encoded again (and marked lossy when the codec is). Needs the
    // source's transfer syntax and pixel description; otherwise every frame is encoded.
    bool ReplaceImagesKeepingCoded(CDicomFile* lpSource, std::vector<MCImage*>& images);
    bool RefreshImages();
    // A new transfer syntax: every frame is decoded under the old one and re-encoded into the
    // new one. When a frame cannot be decoded or encoded, nothing changes, the answer is false
    // and strReason says why.
    bool ChangeTransferSyntax(const CStringA& strUID, CStringA& strReason);
    // Whether the frames this file describes can be written in strUID exactly as it names them
    // (its JPEG process, sample precision, signedness, samples per pixel, 1-bit and float data);
    // false with strReason when not. A file without a pixel description can be written in any.
    bool CanWriteTransferSyntax(const CStringA& strUID, CStringA& strReason);
    // Frames whose samples the frame images cannot hold exactly (colour of 16 or 32 bits, 32-bit
    // grey, YBR_FULL, 1-bit) going from a native or RLE syntax to strUID, another of those, as
    // their raw samples; bHandled false leaves the change to the images. False when a frame
    // could not be carried over (nothing changed then).
    bool ChangeSyntaxOfRawFrames(const CStringA& strUID, bool& bHandled);
    void ReplaceImage(uint32_t nFrame, MCImage* lpImage, bool bResize, bool bUpdateOffsets);
    bool InsertFrame(uint32_t nFrame, MCImage* lpImage, bool bResize, bool bUpdateOffsets);
    void ChangeFrameCount(int nCount);
    // Keeps only the given frames' own descriptions (their per-frame functional group items and
    // their values of the vectors the frame increment pointer names) and sets the frame count.
    void KeepFrameDescriptions(const std::vector<uint32_t>& frames);
    void UpdateImageWindowValues();
    static bool CreatePalettes(CDicomFile* lpFile, MCImage* lpImage);

    static bool CreateRGBImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateARGBImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateRGBAImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateCMYKImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateYBRFullImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateYBRICTImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateYBRFull422ImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreateYBRPartial422ImageData(CDicomFile* lpFile, std::vector<MCImage*>& images,
                                             CDicomTag7FE0* lpElement);
    static bool CreateMonochromeImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    static bool CreatePaletteImageData(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement);
    bool CreateRGBImageData(CDicomTag7FE0* lpElement);
    bool CreateARGBImageData(CDicomTag7FE0* lpElement);
    bool CreateRGBAImageData(CDicomTag7FE0* lpElement);
    bool CreateCMYKImageData(CDicomTag7FE0* lpElement);
    bool CreateYBRFullImageData(CDicomTag7FE0* lpElement);
    bool CreateYBRICTImageData(CDicomTag7FE0* lpElement);
    bool CreateYBRFull422ImageData(CDicomTag7FE0* lpElement);
    bool CreateYBRPartial422ImageData(CDicomTag7FE0* lpElement);
    bool CreateMonochromeImageData(CDicomTag7FE0* lpElement);
    bool CreatePaletteImageData(CDicomTag7FE0* lpElement);

    // --- JPEG (baseline, extended and lossless) -----------------------------------------
    bool CreateImagesJPEG(uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    bool CreateImagesJPEGLossless(uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    void CreateImageJPEG(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    void CreateImageJPEGLossless(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    bool DecompressJPEG();
    bool DecompressJPEGFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize);
    static CDicomTag7FE0* CompressJPEG(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality);
    bool InsertJPEGFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                         bool bUpdateOffsets);
    bool InsertJPEGLosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                 bool bUpdateOffsets);

    // --- JPEG-LS ------------------------------------------------------------------------
    bool CreateImagesJPEG_LS_Lossless(uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    bool CreateImagesJPEG_LS_Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    void CreateImageJPEG_LS_Lossless(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    void CreateImageJPEG_LS_Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth);
    bool DecompressJPEG_LS();
    bool DecompressJPEG_LSFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize);
    static CDicomTag7FE0* CompressJPEG_LS(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality);
    bool InsertJPEG_LS_LosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                     bool bUpdateOffsets);
    bool InsertJPEG_LSFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                            bool bUpdateOffsets);

    // --- JPEG 2000 ----------------------------------------------------------------------
    void CreateImagesJPEG2000Lossless(uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    void CreateImagesJPEG2000Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    void CreateImageJPEG2000Lossless(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    void CreateImageJPEG2000Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    bool DecompressJPEG2000();
    // On true the caller owns the raw frame (free); nSize is set to the raw frame size first.
    bool DecompressJPEG2000Frame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize);
    static CDicomTag7FE0* CompressJPEG2000(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality);
    bool InsertJPEG2000Frame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                             bool bUpdateOffsets);
    bool InsertJPEG2000LosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                     bool bUpdateOffsets);

    // --- RLE ----------------------------------------------------------------------------
    void CreateImagesRLE(uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    void CreateImageRLE(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nBits);
    bool DecompressRLE();
    bool DecompressRLEFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize);
    static CDicomTag7FE0* CompressRLE(CDicomFile* lpFile, std::vector<MCImage*>& images);
    bool InsertRLEFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize, bool bUpdateOffsets);

    // --- writing and serialising ----------------------------------------------------------
    int WriteFile(CStringA strPath);
    bool WriteFile(FILE* fp);
    // As WriteFile(strPath), into a file that does not exist yet and that no one reads before
    // it is complete (it is created exclusively, and removed when the write fails): no
    // temporary file beside it.
    bool WriteNewFile(CStringA strPath);
    // A data set received from elsewhere (a peer, an imported file) is written as it came: an
    // image description without its pixels is kept so, not refused as an edit would be.
    void SetWrittenAsReceived(bool bAsReceived) { m_bWrittenAsReceived = bAsReceived; }
    bool SerializeFile(unsigned char*& pBuffer, uint64_t& nSize);
    bool SerializeFileForNetTransfer(unsigned char*& pBuffer, uint64_t& nSize);
    unsigned char* GetTIFFImage(uint32_t nFrame, uint64_t& nSize);
    CDicomFile* CreateCompressedTempFile(int nMethod, bool bConvertPaletteToRGB);

    // --- file edits -----------------------------------------------------------------------
    void ChangeImageSize(uint64_t nFrame, uint16_t nColumns, uint16_t nRows, bool bRescalePixelSpacing);
    void ChangeImageNumber(int nNumber);
    void ChangeInstanceNumber(int nNumber);
    void ChangeSeriesNumber(int nNumber);
    void RemoveAspectRatio();
    void RemoveBurnedInAnnotations(CRect* lpRects);
    void ConvertHeaderToRGB();
    void ConvertHeaderToMono2();

    // --- anonymisation ----------------------------------------------------------------------
    // lpRects: eight rectangles, the first four for single-frame files, the last four for
    // multi-frame files.
    void Anonymize(uint32_t nIndex, CDicomFile* lpTemplate, CRect* lpRects, bool bTemplateOnly,
                   bool bSkipWhenNoRectangle);
    void AnonymizeTag(CDicomTag* lpTag);
    void ModifyDate(const char* szDate);
    void ModifyTime(const char* szTime);

    // --- comparing ---------------------------------------------------------------------------
    // False for any file that cannot be opened or read.
    static bool CompareFiles(CStringA strFirst, CStringA strSecond);
    static bool CompareFiles(FILE* fpFirst, FILE* fpSecond);
    static bool CompareTags(CDicomTag& first, CDicomTag& second);
    static bool IsEqualTags(CDicomFile* lpFirstFile, CDicomTag* lpFirst, CDicomFile* lpSecondFile, CDicomTag* lpSecond);

    // --- derived and converted files ------------------------------------------------------
    // This object becomes a copy of source's groups up to 0028, without images or pixel data
    // (an empty object for a null source). source may be this object.
    void CreateDerivedFromFile(CDicomFile* lpSource);
    // Merges source's elements into this file (removing those source lacks when asked); this
    // file's meta group and pixel data are never taken from source nor removed.
    // False when a transfer syntax taken over from the source was refused (strReason says
    // why); every other element is taken over even then.
    bool ModifyFile(CDicomFile* lpSource, bool bRemoveMissing, CStringA* lpReason = nullptr);
    // Folds images (one per frame, still the caller's) into this file with per-frame positions
    // and orientations (copied). False, with the file unchanged, when the lists do not match,
    // the modality has no functional groups here or the images cannot be encoded.
    bool ConvertToMultiFrame(std::vector<MCImage*>& images, std::vector<CDicomTag*>& positions,
                             std::vector<CDicomTag*>& orientations);
    // The header of frame nFrame (from 0) alone; the caller replaces the pixel data.
    void ConvertMultiFrameHeaderToSingleFrame(uint64_t nFrame);
    // This file becomes an encapsulated-document file. The file takes pDocument (a malloc
    // block) in every case and frees it; images and pixel data are dropped.
    void ConvertToEncaptulatedFile(unsigned char* pDocument, uint32_t nSize, int32_t nSeriesNumber,
                                   const char* szMimeType);

    // --- display copies and overlay ---------------------------------------------------------
    unsigned char* ConvertPaletteToRGBColor(const unsigned char* pIndices);
    unsigned char* Convert16To8Bits(uint64_t nFrame, const short* pSamples, uint64_t nCount);
    MCImage* Get24BitImage(uint32_t nFrame, bool bInvert, bool bUseVOILUT, int nVOILUTIndex);
    MCImage* GetThumbImage(uint32_t nFrame, uint32_t nSize, bool bInvert, bool bUseVOILUT, int nVOILUTIndex);
    MCImage* GetPreviewImage(uint32_t nSize, bool bInvert, bool bUseVOILUT, int nVOILUTIndex);
    void InsertOverlay(const unsigned char* pBits, uint32_t nSize);

protected:
    // The file writers' common part: pixel data prepared, and palette elements set aside
    // around write() when the file is not palette colour.
    template <typename F> bool WriteWithoutUnusedPalette(F write);

    // --- shared by the decoders of every transfer syntax ----------------------------------
    enum SampleForm
    {
        SamplesChar,  // GetCharImage: one byte per sample
        SamplesShort, // GetShortImage: 16-bit words
        SamplesInt    // GetIntImage: 32-bit values
    };

    // The common last steps of every decoder for one frame: range scan, window values, the
    // image of nBits bits per pixel in the frame's slot with the MONOCHROME1 flag, and for
    // PALETTE COLOR the lookup tables (a missing table gives the entry's index when
    // bMissingTableIsIndex, else 0). The samples stay the caller's. False, with the slot
    // unchanged, when nSize is too short for the image or the image cannot be made.
    bool BuildFrameImage(uint32_t nFrame, unsigned char* pSamples, uint64_t nSize, SampleForm form, int nBits,
                         bool bMissingTableIsIndex);
    // The 8-bit samples of a decoded frame buffer into the frame's image; the whole path of
    // the compressed decoders after their decompression (depth 8 and 24 through 8-bit
    // samples, every other depth through 16-bit samples).
    bool BuildFrameImageFromBuffer(uint32_t nFrame, const unsigned char* pData, uint64_t nDataSize, int8_t nDepth,
                                   bool bMissingTableIsIndex);
    // A monochrome frame of 16-bit words (not palette) into its image in one pass: BuildFrameImage's
    // result without the copy of the samples in between.
    bool BuildShortFrameImage(uint32_t nFrame, const unsigned char* pData, uint64_t nDataSize);
    // Whole-file reads of monochrome 16-bit words leave an image header's room before each
    // frame, so that the frame's block becomes its image (the images are then the only copy).
    unsigned int NativeFrameRoom(uint64_t nFrameSize) override;
    // True when frames 0 .. nFrames - 1 of the Pixel Data element can all become their images.
    bool CanAdoptShortFrames(uint32_t nFrames);
    // Frame nFrame's block made its image, the range of its words scanned where they lie; the
    // element gives the frame up. Null (nothing changed) when it has no such block.
    MCImage* AdoptShortFrame(uint32_t nFrame, bool bSigned, bool bPadding, int nPadding, int& nMax, int& nMin);
    // The whole-file form: frame nFrame of the Pixel Data element's decoded frame list.
    bool BuildFrameImageFromElement(uint32_t nFrame, int8_t nDepth, bool bMissingTableIsIndex);
    // Every frame (the first only for a preview) from the decoded frame list, in one file task.
    void BuildFrameImagesFromElement(int8_t nDepth);
    // The codec-independent decoders: every frame into the Pixel Data element's frame list and
    // then into the images (false when nothing could be decoded), or one frame into its slot.
    bool CreateImagesFromCodec(const CodecFrameDecoder& decoder, int8_t nDepth);
    // Every frame of a monochrome 16-bit file decoded straight into its image, each frame in one
    // task; false (nothing changed) when the layout does not allow it or a frame does not
    // decode cleanly.
    bool CreateImagesFromCodecDirect(const CodecFrameDecoder& decoder, int8_t nDepth);
    // A frame image made on a worker, with the range of its samples.
    struct FrameRange
    {
        MCImage* lpImage = nullptr;
        int nMax = 0, nMin = 0;
    };
    // The window entries of frames nFirst onwards in frame order; each image then takes its
    // range and window and its slot.
    void SettleFrameWindows(uint32_t nFirst, std::vector<FrameRange>& frames);
    void CreateImageFromCodec(uint32_t nFrame, const CodecFrameDecoder& decoder, int8_t nDepth);
    bool DecompressFrameWith(const CodecFrameDecoder& decoder, uint32_t nFrame, unsigned char*& pBuffer,
                             uint32_t& nSize);
    // Before a write: the Pixel Data element rebuilt when the images hold the only copy of
    // the pixels (the element as it was read when the images are unchanged, else re-encoded);
    // false when the pixels cannot be had, so that no file is written without them.
    bool PreparePixelDataForWrite();
    // A digest of the images and their layout, to tell whether they changed since decoding.
    uint64_t ImagesDigest();
    // A digest of one image's shape and pixels (never 0).
    static uint64_t FrameImageDigest(MCImage* lpImage);
    // Frame nFrame's encoded bytes now stand for lpImage (decoded from them or encoded into them).
    void NoteCodedImage(uint32_t nFrame, MCImage* lpImage);
    // Runs the work of a whole-file operation as one task on the global concurrent queue; the
    // caller waits until it is done.
    static void RunFileTask(void (*pTask)(CDicomFile*, void*), CDicomFile* lpFile, void* pContext);
    // Bytes of one native frame: rows x columns x samples x bits / 8 (16 allocated with 8
    // stored counts as 8), in 64 bits; 0 when the description is unusable.
    uint64_t GetNativeFrameSize();
    // The bytes of one frame of the Pixel Data element: its decoded frame list, else the
    // frame's share of a single native value. Null when the frame is not there.
    const unsigned char* GetPixelDataFrame(uint32_t nFrame, uint64_t& nSize);
    CDicomTag7FE0* GetPixelDataElement();
    // Slot vector filled with one empty slot per frame when it is empty; false when the
    // frame count cannot be true for this file.
    bool EnsureSlots();
    void CorrectAspectRatio(MCImage* lpImage);
    // Builds an element of the given value bytes, validates it when asked and adds a copy.
    void AddElement(unsigned short nGroup, unsigned short nElement, const void* pValue, unsigned int nLength,
                    bool bValidate = true);
    void AddUSElement(unsigned short nGroup, unsigned short nElement, unsigned short nValue);
    // Bits per sample for frame sizes (16 allocated with 8 stored counts as 8) and samples
    // per pixel with 0 counting as 1.
    int GetSampleBits() const;
    int GetSamplesPerPixel() const;
    void ApplyReadRules(bool bSingleImageRule);
    // The common end of the member reads: clear on failure, decode, per-frame lists and type.
    bool FinishRead(bool bRead, bool bSetCreateImages, bool bCreateImages);
    bool FinishSetup();
    // Serialises through the data-set codec into a block of nSize bytes and drops the Pixel
    // Data element afterwards; on failure the block is released.
    bool SerializeInto(bool (CDicomHeader::*pSerialize)(unsigned char*&, unsigned long&), unsigned char*& pBuffer,
                       uint64_t& nSize);
    // Today's date and the time now on the local clock, as DA and TM text.
    static void GetLocalDateTime(std::string& date, std::string& time);
    // The common start of the new-file constructors.
    void StartNewFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
                      const char* szSeries, int nColumns, int nRows, FileMode nMode, uint64_t nFrames,
                      double dFrameTime, const unsigned char* pRawPixels, bool bRaw, bool bSigned = false);

public:
    std::vector<MCImage*> m_vImages;
    std::vector<uint8_t> m_vFrameStates;
    // The encapsulated Pixel Data as read, kept when the images replace it, with the digest of
    // the images made from it.
    std::unique_ptr<CDicomTag7FE0> m_lpReadPixelData;
    uint64_t m_nReadImagesDigest = 0;
    // The native Pixel Data's bytes behind its frames (and the length it was read with), kept
    // when the images replace the element: a value rebuilt with the same frame bytes gets them
    // back.
    struct BeyondFrames
    {
        std::vector<unsigned char> bytes;
        uint64_t nFrameBytes = 0;
        uint64_t nReadLength = 0;
    } m_readBeyondFrames;
    // What a native Pixel Data element holds behind its frames, from the element or from what
    // was kept of it.
    BeyondFrames HeldBeyondFrames();
    // Per frame of encapsulated data: the digest of the image its encoded bytes stand for, 0
    // when not known.
    std::vector<uint64_t> m_vCodedDigests;
    bool m_bFreeImages;
    bool m_bCreateImages;
    bool m_bWrittenAsReceived = false;
    // Set while a whole-file read (images made of every frame) parses the file.
    bool m_bReadIntoImages = false;
    int32_t m_nMinValue;
    int32_t m_nMaxValue;
    bool m_bCreateSingleImage;
};
