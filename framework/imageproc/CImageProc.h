#pragma once

// Image filters: a short-lived object over one borrowed image and an optional selection.
// Every operation leaves its source untouched and returns a new MCImage that the caller
// owns and deletes (null without a source image or where the operation refuses its input).

#include "core/CRect.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"

// A list of user convolution masks. Owned by the caller; the filters only read it.
struct tagMASKLIST
{
    int nMaskSize;     // radius of every mask, 1 to 3; 0 is the 2 x 2 mask of cells 2 and 3
    int nMaskNum;      // number of masks
    int nApplyMode;    // 0 sequence, 1 mean, 2 geometric mean, 3 harmonic mean,
                       // 4 minimum, 5 median, 6 maximum, 7 vector length
    int (*Mask)[7][7]; // nMaskNum cells of 7 x 7 weights, Mask[m][column][row]
    int* nDivider;     // nMaskNum divisors
    int* nOffset;      // nMaskNum offsets
    int nUseThreshold; // 0 none, 1 keep rises above the threshold, 2 keep changes below it
    int nThreshold;    // threshold in percent of the source's value range
};

// One row band of the 8-bit median worker.
struct tagPROCARGS
{
    MCImage* lpSrcImage;
    MCImage* lpDstImage;
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;
    MCRegion* lpRegion;
    int nFirstRow;
    int nLastRow;
    int* lpRadius;
};

// Thread start record: ThreadProc calls lpFunction(lpArgument).
struct tagTHREADPROC
{
    void* lpReserved;
    void (*lpFunction)(void*);
    void* lpArgument;
};

void MedianProc(tagPROCARGS* lpArgs);
void* ThreadProc(void* lpParam);

class CImageProc
{
public:
    enum THRESHOLDTYPE : int
    {
        THRESHOLD_CLIP = 0,
        THRESHOLD_STRETCH = 1,
        THRESHOLD_BAND = 2,
        THRESHOLD_COMPRESS = 3
    };

    explicit CImageProc(MCImage* lpImage);
    CImageProc(MCImage* lpImage, MCRegion* lpRegion);
    ~CImageProc();

    MCImage* CreateImageCopy();
    void SetRect(CRect rect);
    CRect GetRect() const { return m_rcProcess; }

    // Pixels of the region's bounding rectangle, packed; malloc'ed, freed by the caller.
    unsigned char* GetRegionBits();
    unsigned char* GetRegionRectBits();
    void SetRegionBits(unsigned char* lpDest, unsigned char* lpSource);
    void SetRegionEightBitBits(unsigned char* lpDest, unsigned char* lpSource);
    void SetRegionRectBits(unsigned char* lpDest, unsigned char* lpSource);
    void SetRegionRectEightBitBits(unsigned char* lpDest, unsigned char* lpSource);

    // Rank and averaging filters.
    MCImage* Blur(int nRadius);
    MCImage* LocalAveraging(int nRadius, int nThreshold);
    MCImage* Sharpen(int nRadius);
    MCImage* Unsharp(int nRadius, int nAmount, int nThreshold);
    MCImage* Min(int nRadius);
    MCImage* Median(int nRadius);
    MCImage* Max(int nRadius);
    MCImage* DustAndScratches(int nRadius, int nThreshold);

    // Geometric wrappers (region and processing rectangle play no part).
    MCImage* Crop(_RECT rect);
    MCImage* Crop(int x, int y, int nWidth, int nHeight);
    MCImage* Crop(CRect& rect);
    MCImage* Resize(int nWidth, int nHeight, int nMode);
    MCImage* CanvasSize(int nWidth, int nHeight, int nAnchor);
    MCImage* Transform(CPoint* lpPoints, MCOLOR clBackground);
    MCImage* Transform(CPoint ptUpperLeft, CPoint ptUpperRight, CPoint ptLowerRight, CPoint ptLowerLeft,
                       MCOLOR clBackground);
    MCImage* FlipHorizontally();
    MCImage* FlipVertically();
    MCImage* Rotate90Degrees(int nDirection);
    MCImage* Rotate180Degrees();
    MCImage* Rotate(double dAngle, int nDirection, int nInterpolation, MCOLOR clBackground);

    // Edge operators and edge enhancement.
    MCImage* Laplacian();
    MCImage* Kirsch();
    MCImage* Sobel();
    MCImage* Prewitt();
    MCImage* EdgeEnhancementLaplacian();
    MCImage* EdgeEnhancementKirsch();
    MCImage* EdgeEnhancementSobel();
    MCImage* EdgeEnhancementPrewitt();
    MCImage* EdgeEnhancement(int nAmount);

    MCImage* Gaussian(double dSigma);

    MCImage* CustomMask(tagMASKLIST const& list);
    MCImage* CustomMaskBatchMode(tagMASKLIST const& list);

    MCImage* Threshold(int nLower, int nUpper, THRESHOLDTYPE nType);
    MCImage* ThresholdRed(int nLower, int nUpper, THRESHOLDTYPE nType);
    MCImage* ThresholdGreen(int nLower, int nUpper, THRESHOLDTYPE nType);
    MCImage* ThresholdBlue(int nLower, int nUpper, THRESHOLDTYPE nType);

    MCImage* AutoLevels();
    MCImage* AutoContrast();
    MCImage* Invert();
    MCImage* Equalize();
    MCImage* EqualizePerChannel();

    // Tone curves. A curve holds nPoints fractions (0 to 1); the points are spread over
    // whatever table the image needs, so a 256-point curve serves a 16-bit image too.
    // The histogram of BrightnessContrast has nHistogramSize entries; a grey image whose
    // range holds more values than that is binned proportionally.
    MCImage* GammaCorrection(double dRed, double dGreen, double dBlue);
    MCImage* GammaCorrection(double dGamma);
    MCImage* BrightnessContrast(short nBrightness, short nContrast, int* lpHistogram, int nHistogramSize = 256);
    MCImage* CurveAdjustment(double* lpRed, double* lpGreen, double* lpBlue, int nPoints = 256);
    MCImage* CurveAdjustment(double* lpCurve, int nPoints = 256);
    MCImage* HueSaturationValue(int nHue, int nSaturation, int nValue);

    // Clear, fill and colour modes.
    MCImage* Clear(unsigned char nRed, unsigned char nGreen, unsigned char nBlue);
    MCImage* Clear(short nValue);
    MCImage* Clear();
    MCImage* Fill();
    MCImage* ModePaletteColor();
    MCImage* ModeGrayscale();
    MCImage* ModeRgbColor();
    MCImage* Discoloration(double dRed, double dGreen, double dBlue);

    // Subtraction, difference and merge.
    MCImage* Subtraction(MCImage* lpMask, int dx, int dy, bool bReverse);
    MCImage* Difference(MCImage* lpImage);
    MCImage* MergeAnnotated(MCImage* lpAnnotation);

private:
    // Runs the same operation on a 24-bit copy of an 8-bit palette-colour source.
    template <class Op> MCImage* RunOn24BitCopy(Op op);
    template <class ByteFn, class GreyFn> MCImage* MapTones(ByteFn byteEntry, GreyFn greyEntry);
    MCImage* EdgeOperator(int nKind, double dAmount);
    MCImage* WindowFilter(int nRadius, bool bRank, int nKind, int nAmount, int nThreshold);
    MCImage* ThresholdChannel(int nLower, int nUpper, THRESHOLDTYPE nType, int nChannel);
    MCImage* CustomMaskRun(tagMASKLIST const& list, bool bSequence);
    MCImage* EqualizeImpl(bool bPerChannel);
    MCImage* Paint(int nKind, int nValue, unsigned char r, unsigned char g, unsigned char b);
    bool RegionCopyGuard() const;

    MCImage* m_pImage;
    MCRegion* m_pRegion;
    CRect m_rcProcess;
};
