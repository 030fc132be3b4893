// Series-wide filters and point operations, and the undo steps every image operation leaves.

#include "Dispatch.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <atomic>
#include <memory>

// Replaces the pixels of the active frame, or of a chosen range of frames, with filtered copies,
// and gives the frames of the series an undo step. The filter methods differ in the function they
// build, mostly by wrapping one CImageProc call with Over; ApplyFrameFilter does the rest. It
// picks and decodes the target frames, runs the function on the pool, installs the results,
// records the step and drops the derived planes. A null or empty result for one frame makes the
// whole call return false with no frame changed. The undo limit is static, so it holds for every
// series at once.
unsigned long CDicomSeries::m_nMaxUndoLevels = 100;

// A level of 0 becomes 1, and 5000000 becomes 100000. Only the limit changes here: a buffer that
// is already longer is cut when RecordUndoSteps next adds a step to it.
void CDicomSeries::SetMaxUndoLevels(unsigned long levels)
{
    // The frames count their steps in 32 bits; far fewer are ever worth their memory.
    m_nMaxUndoLevels = std::clamp(levels, 1ul, 100000ul);
}

unsigned long CDicomSeries::GetMaxUndoLevels()
{
    return m_nMaxUndoLevels;
}

// Walks the actual frames, whose count and numbering are asked for separately from those of
// GetFrame, which ApplyFrameFilter uses for its targets. Null frames are left out, so a position
// in the result need not equal the frame's number.
std::vector<CDicomFrame*> CDicomSeries::AllFrames()
{
    std::vector<CDicomFrame*> frames;
    const unsigned long count = GetActualFrameCount();
    for (unsigned long p = 0; p < count; ++p)
        if (CDicomFrame* frame = GetActualFrame(p))
            frames.push_back(frame);
    return frames;
}

// Fills images in step with frames, so images[i] belongs to frames[i]. It stops at the first frame
// without pixels; images then holds only the ones before it and is no full set. The frames must
// not be null.
bool CDicomSeries::DecodeImages(const std::vector<CDicomFrame*>& frames, std::vector<MCImage*>& images)
{
    images.clear();
    for (CDicomFrame* frame : frames)
    {
        MCImage* image = frame->GetImage();
        if (image == nullptr || image->GetImage() == nullptr)
            return false;
        images.push_back(image);
    }
    return true;
}

// Headers and changes are matched to frames by position. Both lists may be shorter than frames, or
// empty; a missing entry counts as null. The caller gives up its header pointers: one whose frame
// gets no step is deleted here, so it must come from new and not be used afterwards.
void CDicomSeries::RecordUndoSteps(const std::vector<CDicomFrame*>& frames, const std::vector<CDicomHeader*>& headers,
                                   const std::vector<std::shared_ptr<CElementChanges>>& changes)
{
    for (size_t i = 0; i < frames.size(); ++i)
    {
        CDicomHeader* header = i < headers.size() ? headers[i] : nullptr;
        std::shared_ptr<CElementChanges> changed = i < changes.size() ? changes[i] : nullptr;
        CDicomFrame* frame = frames[i];
        // Every frame moves with the series' undo, so every frame gets the step, touched or not;
        // a frame whose image cannot be had has nothing to step through.
        MCImage* image = m_bCreateSingleImage || frame->GetCreateSingleImage() ? nullptr : frame->GetImage();
        if (image == nullptr)
        {
            // No undo buffer receives this header, so it would leak if it were not deleted;
            // deleting null does nothing.
            delete header;
            continue;
        }
        frame->AddToUndoBuffer(image, header, std::move(changed));
        // The cut follows the add, so the new step counts toward the limit too.
        frame->TrimUndoBuffer(m_nMaxUndoLevels);
    }
}

// A region given here overrides the selection of each frame; with null, each frame's own region is
// used. The filter must return a new image, since the result is either handed to SetNewImage or
// deleted. Several threads may call it at once, so anything it writes besides its result needs its
// own slot or guard.
bool CDicomSeries::ApplyFrameFilter(const FrameFilter& filter, MCRegion* region)
{
    const unsigned long n = GetFrameCount();
    if (n == 0)
        return false;
    std::vector<CDicomFrame*> targets;
    if (GetApplyProcessingToRange() && n >= 2)
    {
        const int64_t active = GetActiveFrame();
        const int64_t from = GetFrameRangeFrom(), to = GetFrameRangeTo();
        // With the range switched on but the active frame outside it, nothing is processed; there
        // is no falling back to the active frame alone.
        if (active < from || active > to)
            return false;
        // The end of the range is cut to the series: with 10 frames and a range of 2 to 20, frames
        // 2 to 9 are taken.
        for (int64_t i = from; i <= to && i < static_cast<int64_t>(n); ++i)
            if (CDicomFrame* frame = GetFrame(static_cast<unsigned long>(i)))
                targets.push_back(frame);
    }
    else if (CDicomFrame* frame = GetFrame())
        targets.push_back(frame);
    if (targets.empty())
        return false;

    // Decoding stays on this thread; the filters then run frame by frame on the pool, and
    // nothing is handed to a frame until every frame has its new image.
    std::vector<MCImage*> sources;
    if (!DecodeImages(targets, sources))
        return false;
    // One slot per target: each task writes only its own element, so no lock is needed, and a slot
    // that no task filled stays null for the check below.
    std::vector<MCImage*> results(targets.size(), nullptr);
    const bool ran = Dispatch::Apply(targets.size(),
                                     [&](size_t i)
                                     {
                                         MCRegion* mask = region != nullptr ? region : targets[i]->GetRegion();
                                         results[i] = filter(sources[i], mask, i);
                                     });
    const bool complete = ran && std::all_of(results.begin(), results.end(),
                                             [](MCImage* image) { return image != nullptr && image->GetImage(); });
    if (!complete)
    {
        // No frame has taken any of these images yet, so the ones that did succeed have to be
        // freed here as well.
        for (MCImage* image : results)
            delete image;
        return false;
    }
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i]->SetNewImage(results[i]);
    // Has to follow SetNewImage, because RecordUndoSteps asks each frame for its current image;
    // recorded earlier, the step would be given the old pixels.
    RecordUndoSteps(AllFrames(), {});
    // The derived planes are made from the pixels of these frames and no longer match them after a
    // change.
    DeleteDerivedSeries();
    return true;
}

namespace
{

// A filter over the frame's image and selection.
template <typename Op> CDicomSeries::FrameFilter Over(Op op)
{
    // The operation is copied into the filter, but whatever its captured pointers refer to must
    // stay valid until the filter has run. Each call builds its own CImageProc, so frames running
    // side by side share none.
    return [op](MCImage* image, MCRegion* region, size_t)
    {
        CImageProc proc(image, region);
        return op(proc);
    };
}

// One 3 x 3 mask in the centre of the 7 x 7 grid, divisor as given, offset 0.
struct PresetMask
{
    int cells[1][7][7] = {};
    int divisor[1];
    int offset[1] = {0};
    tagMASKLIST list;

    PresetMask(const int (&rows)[3][3], int divider) : divisor{divider}
    {
        // Rows and columns 0 to 2 land on grid indexes 2 to 4, around the centre at 3. The grid is
        // indexed by column first: the entry of row 0, column 2 goes to cells[0][4][2].
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                cells[0][column + 2][row + 2] = rows[row][column];
        list = {1, 1, 0, cells, divisor, offset, 0, 0};
    }
    // The list points into this object's own arrays, never into the one it was copied from.
    PresetMask(const PresetMask& other) : divisor{other.divisor[0]}
    {
        // 49 is 7 x 7, all cells of the single grid.
        std::copy(&other.cells[0][0][0], &other.cells[0][0][0] + 49, &cells[0][0][0]);
        list = {1, 1, 0, cells, divisor, offset, 0, 0};
    }
    // A memberwise assignment would copy the pointers in list and leave them aimed at the other
    // object's arrays.
    PresetMask& operator=(const PresetMask&) = delete;
};

} // namespace

bool CDicomSeries::FilterBlur()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Blur(1); }));
}

bool CDicomSeries::FilterBlurMore()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Blur(2); }));
}

bool CDicomSeries::FilterGaussianBlur()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Gaussian(1.0); }));
}

bool CDicomSeries::FilterSmoothing(int radius)
{
    return ApplyFrameFilter(Over([radius](CImageProc& p) { return p.Blur(radius); }));
}

bool CDicomSeries::FilterLocalAveraging(int radius, int threshold)
{
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.LocalAveraging(radius, threshold); }));
}

bool CDicomSeries::FilterSharpen()
{
    // The weights add up to the divisor, 7 - 4 = 3, so an even area keeps its value: at 100 it
    // gives (700 - 400) / 3 = 100. The shared pointer keeps the mask alive, at one address, for
    // every copy of the filter.
    auto mask = std::make_shared<PresetMask>(PresetMask({{0, -1, 0}, {-1, 7, -1}, {0, -1, 0}}, 3));
    return ApplyFrameFilter(Over([mask](CImageProc& p) { return p.CustomMask(mask->list); }));
}

bool CDicomSeries::FilterSharpenMore()
{
    // Again the sum, 6 - 4 = 2, equals the divisor. The centre now weighs 3 instead of 7/3 and
    // each neighbour -1/2 instead of -1/3, which makes the effect stronger than in FilterSharpen.
    auto mask = std::make_shared<PresetMask>(PresetMask({{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}}, 2));
    return ApplyFrameFilter(Over([mask](CImageProc& p) { return p.CustomMask(mask->list); }));
}

bool CDicomSeries::FilterEnhanceFocus()
{
    auto mask = std::make_shared<PresetMask>(PresetMask({{-1, -1, -1}, {-1, 15, 0}, {-1, -1, -1}}, 8));
    return ApplyFrameFilter(Over([mask](CImageProc& p) { return p.CustomMask(mask->list); }));
}

bool CDicomSeries::FilterUnsharpMask(int radius, int amount, int threshold)
{
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.Unsharp(radius, amount, threshold); }));
}

bool CDicomSeries::FilterLaplacian()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Laplacian(); }));
}

bool CDicomSeries::FilterLaplacianOfGaussian()
{
    // The selection limits both passes.
    return ApplyFrameFilter(
        [](MCImage* image, MCRegion* region, size_t) -> MCImage*
        {
            // The smoothed image is only an intermediate; the unique_ptr frees it on both ways
            // out, after the Laplacian has made its own result.
            std::unique_ptr<MCImage> smooth(CImageProc(image, region).Gaussian(1.0));
            if (smooth == nullptr)
                return nullptr;
            return CImageProc(smooth.get(), region).Laplacian();
        });
}

bool CDicomSeries::FilterPrewitt()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Prewitt(); }));
}

bool CDicomSeries::FilterSobel()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Sobel(); }));
}

bool CDicomSeries::FilterKirsch()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Kirsch(); }));
}

bool CDicomSeries::FilterEdgeEnhancementLaplacian()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.EdgeEnhancementLaplacian(); }));
}

bool CDicomSeries::FilterEdgeEnhancementPrewitt()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.EdgeEnhancementPrewitt(); }));
}

bool CDicomSeries::FilterEdgeEnhancementSobel()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.EdgeEnhancementSobel(); }));
}

bool CDicomSeries::FilterEdgeEnhancementKirsch()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.EdgeEnhancementKirsch(); }));
}

bool CDicomSeries::FilterAdjustEdgeEnhancement(int amount)
{
    return ApplyFrameFilter(Over([amount](CImageProc& p) { return p.EdgeEnhancement(amount); }));
}

bool CDicomSeries::FilterMinMask(int radius)
{
    return ApplyFrameFilter(Over([radius](CImageProc& p) { return p.Min(radius); }));
}

bool CDicomSeries::FilterMedianMask(int radius)
{
    return ApplyFrameFilter(Over([radius](CImageProc& p) { return p.Median(radius); }));
}

bool CDicomSeries::FilterMaxMask(int radius)
{
    return ApplyFrameFilter(Over([radius](CImageProc& p) { return p.Max(radius); }));
}

bool CDicomSeries::FilterDustAndScratches(int radius, int threshold)
{
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.DustAndScratches(radius, threshold); }));
}

bool CDicomSeries::FilterSubtraction(int maskFrame, int columnOffset, int rowOffset, bool invert)
{
    // Tested before the cast, which would turn -1 into a huge frame number.
    if (maskFrame < 0)
        return false;
    CDicomFrame* frame = GetFrame(static_cast<unsigned long>(maskFrame));
    MCImage* mask = frame != nullptr ? frame->GetImage() : nullptr;
    if (mask == nullptr)
        return false;
    // Every result is made before any frame takes its new one, so the mask image stays the
    // one the call started with even when the mask frame itself is processed.
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.Subtraction(mask, columnOffset, rowOffset, invert); }));
}

bool CDicomSeries::FilterMask(tagMASKLIST& list)
{
    // Only the address is kept, and the frames read the list at the same time, so it must not
    // change until the call returns.
    const tagMASKLIST* masks = &list;
    return ApplyFrameFilter(Over([masks](CImageProc& p) { return p.CustomMask(*masks); }));
}

bool CDicomSeries::InvertIntensity()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Invert(); }));
}

bool CDicomSeries::ClearImage()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Clear(); }));
}

bool CDicomSeries::ClearImage(MCRegion* region)
{
    // Passed on, a null region would make ApplyFrameFilter use each frame's own selection and
    // clear something the caller never named.
    if (region == nullptr)
        return false;
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Clear(); }), region);
}

bool CDicomSeries::FillImage()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Fill(); }));
}

bool CDicomSeries::FillImage(MCRegion* region)
{
    // Null is refused for the same reason as in ClearImage.
    if (region == nullptr)
        return false;
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Fill(); }), region);
}

// The table, when given, needs room for 256 counts. It is written only when the whole call
// succeeds.
bool CDicomSeries::BrightnessContrast(short brightness, short contrast, int* table)
{
    constexpr int kBins = 256;
    if (table == nullptr)
        return ApplyFrameFilter(
            Over([=](CImageProc& p) { return p.BrightnessContrast(brightness, contrast, nullptr); }));
    // The frames run side by side, so each fills a histogram of its own; the caller gets the one
    // of the last frame, as a run frame after frame would leave it.
    std::vector<std::vector<int>> histograms(std::max<unsigned long>(GetFrameCount(), 1), std::vector<int>(kBins, 0));
    std::atomic<size_t> last{0};
    const bool done = ApplyFrameFilter(
        [&](MCImage* image, MCRegion* region, size_t index) -> MCImage*
        {
            if (index >= histograms.size())
                return nullptr;
            // Raises last to the highest index seen, in whatever order the tasks run: for 2, 0, 1
            // it goes to 2 and stays there. A failed exchange reloads seen, so the loop ends as
            // soon as last has reached index.
            for (size_t seen = last.load(); seen < index && !last.compare_exchange_weak(seen, index);)
                ;
            return CImageProc(image, region).BrightnessContrast(brightness, contrast, histograms[index].data(), kBins);
        });
    if (done)
        std::copy(histograms[last].begin(), histograms[last].end(), table);
    return done;
}

bool CDicomSeries::HueSaturationValue(int hue, int saturation, int value)
{
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.HueSaturationValue(hue, saturation, value); }));
}

bool CDicomSeries::Equalize()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.Equalize(); }));
}

bool CDicomSeries::EqualizePerChannel()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.EqualizePerChannel(); }));
}

bool CDicomSeries::AutoLevels()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.AutoLevels(); }));
}

bool CDicomSeries::AutoContrast()
{
    return ApplyFrameFilter(Over([](CImageProc& p) { return p.AutoContrast(); }));
}

bool CDicomSeries::GammaCorrection(double gamma)
{
    return ApplyFrameFilter(Over([gamma](CImageProc& p) { return p.GammaCorrection(gamma); }));
}

// A colour image needs the red, green and blue curves, any other image the grey one. A missing
// curve gives a null result, which fails the call for all frames; a range that mixes both kinds
// therefore needs all four.
bool CDicomSeries::Curves(double* grey, double* red, double* green, double* blue)
{
    return ApplyFrameFilter(
        [=](MCImage* image, MCRegion* region, size_t) -> MCImage*
        {
            CImageProc proc(image, region);
            if (image->IsColorImage())
                return red != nullptr && green != nullptr && blue != nullptr ? proc.CurveAdjustment(red, green, blue)
                                                                             : nullptr;
            return grey != nullptr ? proc.CurveAdjustment(grey) : nullptr;
        });
}

bool CDicomSeries::Threshold(int low, int high, CImageProc::THRESHOLDTYPE type)
{
    return ApplyFrameFilter(Over([=](CImageProc& p) { return p.Threshold(low, high, type); }));
}
