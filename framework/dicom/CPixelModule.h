#pragma once

#include <cstdint>
#include <vector>

class CDicomTag;

// The image-describing values of a data set (sizes, bit layout, palettes, per-frame window
// and rescale), copied out of the element list once so the pixel code reads plain members.
class CPixelModule
{
public:
    struct tagWINDOW_DATA
    {
        bool bExist;
        int32_t nWindowCenter;
        int32_t nDefWindowCenter;
        int32_t nMinWindowCenter;
        int32_t nMaxWindowCenter;
        int32_t nWindowWidth;
        int32_t nDefWindowWidth;
        int32_t nMinWindowWidth;
        int32_t nMaxWindowWidth;
        // The header's window as the file gives it, in modality units; bExist tells whether it
        // is one (a centre and a width of at least 1).
        double dHeaderCenter;
        double dHeaderWidth;
    };

    struct tagRESCALE_DATA
    {
        bool bHasRescale;
        double dIntercept;
        double dSlope;
        int16_t nType;
    };

    CPixelModule();
    CPixelModule(const CPixelModule&) = delete;
    virtual ~CPixelModule();

    void Clear();
    CPixelModule& operator=(CPixelModule& source);

    // Without the window and rescale values when the caller copies them itself.
    void SetPixelModule(std::vector<CDicomTag*>& list, bool bWithWindows = true);
    void UpdatePixelModule(CDicomTag* lpTag);
    // Whether UpdatePixelModule reads or changes the element with this tag: the transfer
    // syntax, the frame time, the instance number and the image pixel group. A walk over a
    // header asks this before it calls it for each element.
    static bool ConcernsPixelModule(unsigned short nGroup, unsigned short nElement)
    {
        return nGroup == 0x0028 || (nGroup == 0x0002 && nElement == 0x0010) ||
               (nGroup == 0x0018 && nElement == 0x1063) || (nGroup == 0x0020 && nElement == 0x0013);
    }
    bool UpdateTransferSyntaxModule(CDicomTag* lpTag);
    void UpdateWindowModule(std::vector<CDicomTag*>& list);

    static CDicomTag* GetTag(std::vector<CDicomTag*>& list, unsigned short nGroup, unsigned short nElement);
    int GetWindowCenterFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame);
    int GetWindowWidthFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame);
    double GetRescaleSlopeFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame);
    double GetRescaleInterceptFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame);
    int GetRescaleTypeFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame);
    int16_t GetSamplePerPixelFromHeader(std::vector<CDicomTag*>& list);

    bool FillPalettes(std::vector<CDicomTag*>& list);
    unsigned char* GetRedPalette();
    unsigned char* GetGreenPalette();
    unsigned char* GetBluePalette();

    bool WindowExist(unsigned long nFrame);
    // The frame's header window in modality units; false when the header has none that can be
    // used (no centre, or a width below 1).
    bool GetHeaderWindow(unsigned long nFrame, double& dCenter, double& dWidth);
    int GetWindowCenter(unsigned long nFrame);
    int GetWindowWidth(unsigned long nFrame);
    void SetWindowCenter(unsigned long nFrame, int nValue);
    void SetWindowWidth(unsigned long nFrame, int nValue);
    bool HasRescale(unsigned long nFrame);
    void SetHasRescale(unsigned long nFrame, bool bValue);
    double GetRescaleSlope(unsigned long nFrame);
    double GetRescaleIntercept(unsigned long nFrame);
    void SetRescaleSlope(unsigned long nFrame, double dValue);
    void SetRescaleIntercept(unsigned long nFrame, double dValue);
    // The position in a VOI LUT whose first entry maps nFirstMapped of a frame's stored value:
    // the LUT's input is the modality value (slope x stored + intercept).
    int64_t VOILUTIndex(unsigned long nFrame, int64_t nStored, int nFirstMapped);

    // Helpers shared by the data set code.
    // Element (nGroup,nElement) inside the functional group sequence (nSeqGroup,nSeqElement) of
    // item nFrame of the per-frame groups, then of item 0 of the shared groups.
    static CDicomTag* GetFunctionalGroupTag(std::vector<CDicomTag*>& list, unsigned long nFrame,
                                            unsigned short nSeqGroup, unsigned short nSeqElement, unsigned short nGroup,
                                            unsigned short nElement, bool bNeedValue, bool bPerFrame = true,
                                            bool bShared = true);
    static CDicomTag* GetTagInItem(CDicomTag* lpItem, unsigned short nSeqGroup, unsigned short nSeqElement,
                                   unsigned short nGroup, unsigned short nElement, bool bNeedValue);
    // The value text up to its first NUL byte.
    static std::vector<char> ValueText(CDicomTag* lpTag);
    // Floating-point value of FL/OF/FD, first number of a decimal string otherwise.
    static double ValueToDouble(CDicomTag* lpTag);
    static int ValueToInteger(CDicomTag* lpTag);

public:
    uint32_t m_nFrameCount;
    uint32_t m_nImageNumber;
    uint32_t m_nRows;
    uint32_t m_nColumns;
    double m_dFrameTime;
    int16_t m_nBitsAllocated;
    int16_t m_nBitsStored;
    int16_t m_nHighBit;
    int16_t m_nSamplesPerPixel;
    double m_dNRPixelRatio;
    double m_dAspectRatio;
    char m_szCompression[48];
    uint8_t m_nPlanarConfiguration;
    int8_t m_nPixelRepresentation;
    int32_t m_nRedPaletteSize;
    int16_t m_nRedPaletteBitCount;
    int32_t m_nGreenPaletteSize;
    int16_t m_nGreenPaletteBitCount;
    int32_t m_nBluePaletteSize;
    int16_t m_nBluePaletteBitCount;
    unsigned char* m_pRedPalette;
    uint32_t m_nRedPaletteBufferSize;
    unsigned char* m_pGreenPalette;
    uint32_t m_nGreenPaletteBufferSize;
    unsigned char* m_pBluePalette;
    uint32_t m_nBluePaletteBufferSize;
    std::vector<tagWINDOW_DATA> m_vDataWindow;
    std::vector<tagRESCALE_DATA> m_vDataRescale;

private:
    // The elements the window and rescale values come from, found in one pass over a list:
    // the first of each, as GetTag finds it.
    struct WindowElements
    {
        CDicomTag* perFrame = nullptr;
        CDicomTag* shared = nullptr;
        CDicomTag* centre = nullptr;
        CDicomTag* width = nullptr;
        CDicomTag* intercept = nullptr;
        CDicomTag* slope = nullptr;
        CDicomTag* type = nullptr;
    };
    static WindowElements FindWindowElements(std::vector<CDicomTag*>& list);
    static CDicomTag* FunctionalGroupTag(CDicomTag* lpPerFrame, CDicomTag* lpShared, unsigned long nFrame,
                                         unsigned short nSeqGroup, unsigned short nSeqElement, unsigned short nGroup,
                                         unsigned short nElement, bool bNeedValue);
    // lpTop when the data set has the element, else its copy in the frame's functional groups
    // (sequence nSeqElement of group 0028).
    static CDicomTag* WindowElement(const WindowElements& found, CDicomTag* lpTop, unsigned long nFrame,
                                    unsigned short nSeqElement, unsigned short nElement);
    static int WindowCenterOf(const WindowElements& found, unsigned long nFrame);
    static int WindowWidthOf(const WindowElements& found, unsigned long nFrame);
    static double WindowValueOf(const WindowElements& found, unsigned long nFrame, bool bCenter);
    static double RescaleSlopeOf(const WindowElements& found, unsigned long nFrame);
    static double RescaleInterceptOf(const WindowElements& found, unsigned long nFrame);
    static int RescaleTypeOf(const WindowElements& found, unsigned long nFrame);

    void ClearNumbers();
    static unsigned char* Palette8(unsigned char* pData, uint32_t nBufferSize, int32_t nSize, int16_t nBits);
};
