// Rotations, flips, crop and resize of every frame, and the geometry of the files that follows
// them: orientation, position and spacing are recomputed so that every pixel keeps its place
// in patient space.

#include "Dispatch.h"
#include "core/Portability.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

namespace
{

using Vec = std::array<double, 3>;

Vec Add(const Vec& a, const Vec& b, double k)
{
    return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]};
}

Vec Neg(const Vec& a)
{
    return {-a[0], -a[1], -a[2]};
}

// A ratio the decoder stretched the image by (Part of CDicomFile::CorrectAspectRatio).
bool RatioApplied(double r)
{
    // Zero counts as no ratio, like 1. Without that test StoredSize would multiply the width by 0
    // and end with an image of no columns.
    return r != 0.0 && r != 1.0;
}

// The stored matrix of a file for a frame image held with square display pixels.
void StoredSize(CDicomFile* file, uint64_t width, uint64_t height, uint64_t& columns, uint64_t& rows)
{
    // For MPEG files the first ratio is replaced by 0, so RatioApplied skips it and only the
    // second one can count. When both apply, they are undone one after the other.
    const double ratios[2] = {file->IsMPEG() ? 0.0 : file->m_dAspectRatio, file->m_dNRPixelRatio};
    for (double r : ratios)
    {
        if (!RatioApplied(r))
            continue;
        // A ratio above 1 is undone on the height, one below 1 on the width, so the stored size is
        // never larger than the displayed one. With r = 2 a 512 x 1024 image is stored as 512 x
        // 512; with r = 0.5 a 1024 x 512 image is stored as 512 x 512. Adding 0.5 rounds to the
        // nearest whole pixel.
        if (r > 1.0)
            height = static_cast<uint64_t>(static_cast<double>(height) / r + 0.5);
        else
            width = static_cast<uint64_t>(static_cast<double>(width) * r + 0.5);
    }
    columns = width;
    rows = height;
}

// Up to three numbers of a decimal-string value, in the C locale.
int ReadValues(CDicomTag* tag, double* values, int count)
{
    // Returns how many numbers were read, and entries of values past that count keep what the
    // caller put there. Callers therefore compare the result with the count they need, or preset
    // defaults as RawSpacing does.
    if (tag == nullptr || tag->GetData() == nullptr || tag->GetDataSize() == 0)
        return 0;
    // The length is passed explicitly, so the element's bytes need no terminating zero.
    std::string text(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    int n = 0;
    size_t start = 0;
    while (n < count && start <= text.size())
    {
        size_t end = text.find('\\', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A part without a digit ends the reading instead of being skipped, so a later number
        // never moves into an earlier slot: "1\\3" gives one value, not two. This also stops at
        // the empty part after a trailing backslash.
        if (part.find_first_of("0123456789") == std::string::npos)
            break;
        values[n++] = AtofC(part.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return n;
}

// One decimal-string value of at most 16 characters.
std::string DecimalText(double value)
{
    if (std::fabs(value) < 5e-7)
        value = std::signbit(value) ? -0.0 : 0.0;
    CStringA text;
    text.Format("%.6f", value);
    // Large values trade decimals for length. -123456789.5 is 17 characters as
    // "-123456789.500000", so it is written again with ten significant digits as "-123456789.5".
    if (text.GetLength() > 16)
        text.Format("%.10g", value);
    return std::string(static_cast<const char*>(text));
}

void WriteValues(CDicomTag* tag, const double* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i != 0 ? "\\" : "") + DecimalText(values[i]);
    // DICOM values have an even length, and text values such as these are padded with a space.
    if (text.size() % 2 != 0)
        text += ' ';
    tag->ModifyData(static_cast<unsigned long>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
}

// Row and column spacing of a frame from (0028,0030); 1 where the file gives none.
void RawSpacing(CDicomFile* file, unsigned long frame, double& rowSpacing, double& columnSpacing)
{
    double v[2] = {1.0, 1.0};
    int n = ReadValues(file->GetPixelSpacingTag(frame), v, 2);
    // The element holds the row spacing first and the column spacing second. A lone value serves
    // for both directions: "0.5" gives 0.5 and 0.5. Zero or negative numbers are treated as
    // absent, which keeps the callers' pixel sizes positive.
    rowSpacing = n >= 1 && v[0] > 0 ? v[0] : 1.0;
    columnSpacing = n >= 2 && v[1] > 0 ? v[1] : rowSpacing;
}

// Depends on the numeric values of GeometryOp: 0 and 1 have to stay the two quarter turns, or
// RewriteFileGeometry would swap the spacing for the wrong operations.
bool IsQuarterTurn(int op)
{
    return op == 0 || op == 1;
}

} // namespace

// Turns a display size into the stored one and checks that it fits the 16-bit Rows and Columns of
// a DICOM header. On false, columns and rows are left unset, so callers must test the result
// before using them.
bool CDicomSeries::StoredImageSize(CDicomFile* file, uint64_t width, uint64_t height, uint16_t& columns, uint16_t& rows)
{
    uint64_t c = 0, r = 0;
    StoredSize(file, width, height, c, r);
    if (c < 1 || r < 1 || c > 0xFFFF || r > 0xFFFF)
        return false;
    columns = static_cast<uint16_t>(c);
    rows = static_cast<uint16_t>(r);
    return true;
}

// Must run before ChangeImageSize, because it takes m_nColumns and m_nRows as the old stored size.
// The widths and heights passed in are display sizes. New positions are worked out first and
// written near the end, since they depend on the orientation and spacing that the steps in between
// change.
void CDicomSeries::RewriteFileGeometry(CDicomFile* file, const GeometryArgs& args, unsigned oldWidth,
                                       unsigned oldHeight, unsigned newWidth, unsigned newHeight)
{
    const int op = static_cast<int>(args.op);
    const bool quarter = IsQuarterTurn(op);
    // Spacing that the decoder did not square up has to turn with the pixels.
    const bool swapSpacing = quarter && !RatioApplied(file->m_dNRPixelRatio);
    uint64_t oldColumns = file->m_nColumns, oldRows = file->m_nRows, newColumns = 0, newRows = 0;
    StoredSize(file, newWidth, newHeight, newColumns, newRows);

    // New positions first, from the geometry as it stands.
    struct Position
    {
        CDicomTag* tag;
        double value[3];
    };
    std::vector<Position> positions;
    std::set<CDicomTag*> seen;
    const unsigned long fileFrames = std::max<unsigned long>(file->m_nFrameCount, 1);
    for (unsigned long f = 0; f < fileFrames; ++f)
    {
        CDicomTag* tag = file->GetImagePositionTag(f);
        double p[3], o[6];
        // Frames can share one position element, so each element is computed once, from the first
        // frame that leads to it. Shifting a shared element for every frame would move it several
        // times. Frames without three position values or without an orientation are passed over
        // and keep their position as it is.
        if (tag == nullptr || !seen.insert(tag).second || ReadValues(tag, p, 3) != 3 ||
            !file->GetImageOrientation(f, o[0], o[1], o[2], o[3], o[4], o[5]))
            continue;
        const Vec r{o[0], o[1], o[2]}, c{o[3], o[4], o[5]};
        double sy = 1, sx = 1;
        RawSpacing(file, f, sy, sx);
        // Display pixel size of the old image; the corner is the outer edge of the first pixel.
        const double px = oldWidth != 0 ? static_cast<double>(oldColumns) * sx / oldWidth : sx;
        const double py = oldHeight != 0 ? static_cast<double>(oldRows) * sy / oldHeight : sy;
        // Image Position names the centre of the first pixel, so half a pixel is taken off along
        // both axes to reach the outer corner. Corners stay fixed when the pixel size changes;
        // centres do not.
        Vec corner = Add(Add({p[0], p[1], p[2]}, r, -sx / 2), c, -sy / 2);
        double u = 0, v = 0, nsx = sx, nsy = sy;
        Vec nr = r, nc = c;
        // Chooses which point of the old image becomes the new top left corner (u to the right, v
        // down) and which old directions the new rows and columns follow. In a left turn the old
        // top right corner comes to the top left, new rows run down the old columns, and new
        // columns run back along the old rows.
        switch (args.op)
        {
            case GeometryOp::RotateLeft: u = oldWidth, nr = c, nc = Neg(r); break;
            case GeometryOp::RotateRight: v = oldHeight, nr = Neg(c), nc = r; break;
            case GeometryOp::Rotate180: u = oldWidth, v = oldHeight, nr = Neg(r), nc = Neg(c); break;
            case GeometryOp::FlipHorizontal: u = oldWidth, nr = Neg(r); break;
            case GeometryOp::FlipVertical: v = oldHeight, nc = Neg(c); break;
            case GeometryOp::Crop: u = args.rect.left, v = args.rect.top; break;
            case GeometryOp::Resize:
                // The extent in millimetres stays the same, so fewer columns mean wider ones: 512
                // columns at 0.5 resized to 256 give 512 * 0.5 / 256 = 1.0. Stored sizes are used
                // here because the spacing describes stored pixels.
                nsx = newColumns != 0 ? sx * static_cast<double>(oldColumns) / static_cast<double>(newColumns) : sx;
                nsy = newRows != 0 ? sy * static_cast<double>(oldRows) / static_cast<double>(newRows) : sy;
                break;
            case GeometryOp::Canvas:
            {
                // Where the old image sits on the canvas, as the image model places it.
                auto offset = [](int place, int64_t oldSize, int64_t newSize) -> double
                {
                    // The halving is done in whole pixels, to match the shift in PixelMap. Going
                    // from 512 to 601 with a centred anchor gives 89 / 2 = 44, not 44.5.
                    const int64_t d = newSize - oldSize;
                    return place == 1 ? static_cast<double>(d / 2) : place == 2 ? static_cast<double>(d) : 0.0;
                };
                // The anchor is a cell of a 3 x 3 grid counted row by row: the remainder is the
                // horizontal place, the quotient the vertical one. The sign is negative because an
                // old image set 44 pixels into the canvas puts the new corner 44 pixels before the
                // old one.
                u = -offset(args.anchor % 3, oldWidth, args.width);
                v = -offset(args.anchor / 3, oldHeight, args.height);
                break;
            }
        }
        if (swapSpacing)
            std::swap(nsx, nsy);
        corner = Add(Add(corner, r, u * px), c, v * py);
        // Goes back from the corner to the centre of the first pixel, now with the new directions
        // and spacing. Take a 4 x 2 image at (0,0,0) with unit spacing, rows along x and columns
        // along y: the corner is (-0.5,-0.5,0), a left turn moves it to (3.5,-0.5,0), and the half
        // steps give (3,0,0), the centre of the old top right pixel.
        const Vec position = Add(Add(corner, nr, nsx / 2), nc, nsy / 2);
        positions.push_back({tag, {position[0], position[1], position[2]}});
    }

    // Orientation found only in the functional groups is turned here; the file's own edit turns
    // the top-level element and Patient Orientation.
    std::vector<CDicomTag*> groupOrientations;
    if (file->GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0037)) == nullptr)
    {
        std::set<CDicomTag*> found;
        for (unsigned long f = 0; f < fileFrames; ++f)
            if (CDicomTag* tag = file->GetImageOrientationTag(f); tag != nullptr && found.insert(tag).second)
                groupOrientations.push_back(tag);
    }

    CDicomTag *orientation = nullptr, *patient = nullptr;
    switch (args.op)
    {
        case GeometryOp::RotateLeft:
            file->RotateOverlaysLeft();
            file->RotateOrientationLeft(0, orientation, patient);
            file->RotateUSRegionsLeft();
            break;
        case GeometryOp::RotateRight:
            file->RotateOverlaysRight();
            file->RotateOrientationRight(0, orientation, patient);
            file->RotateUSRegionsRight();
            break;
        case GeometryOp::Rotate180:
            file->RotateOverlaysSemicircle();
            file->RotateOrientationSemicircle(0, orientation, patient);
            file->RotateUSRegionsSemicircle();
            break;
        case GeometryOp::FlipHorizontal:
            file->FlipOverlaysHorizontal();
            file->FlipOrientationHorizontal(0, orientation, patient);
            file->FlipUSRegionsHorizontal();
            break;
        case GeometryOp::FlipVertical:
            file->FlipOverlaysVertical();
            file->FlipOrientationVertical(0, orientation, patient);
            file->FlipUSRegionsVertical();
            break;
        case GeometryOp::Crop:
        {
            CRect rect = args.rect;
            file->CropOverlays(rect);
            // Both calls have to start from the requested rectangle, whatever the first one does
            // to its argument.
            rect = args.rect;
            file->CropUSRegions(rect);
            break;
        }
        case GeometryOp::Resize:
            file->ResizeOverlays(args.width, args.height);
            file->ResizeUSRegions(args.width, args.height);
            break;
        case GeometryOp::Canvas:
            file->ResizeOverlayCanvas(args.width, args.height, args.anchor);
            file->ResizeUSRegionCanvas(args.width, args.height, args.anchor);
            break;
    }
    // Relies on GeometryOp listing the turns and flips up to FlipVertical and the resizing
    // operations after it. The directions chosen below have to match those used for the positions
    // above; the default branch stands for FlipVertical.
    if (op <= static_cast<int>(GeometryOp::FlipVertical))
        for (CDicomTag* tag : groupOrientations)
        {
            double all[6];
            if (ReadValues(tag, all, 6) != 6)
                continue;
            const Vec r{all[0], all[1], all[2]}, c{all[3], all[4], all[5]};
            Vec nr = r, nc = c;
            switch (args.op)
            {
                case GeometryOp::RotateLeft: nr = c, nc = Neg(r); break;
                case GeometryOp::RotateRight: nr = Neg(c), nc = r; break;
                case GeometryOp::Rotate180: nr = Neg(r), nc = Neg(c); break;
                case GeometryOp::FlipHorizontal: nr = Neg(r); break;
                default: nc = Neg(c); break;
            }
            const double values[6] = {nr[0], nr[1], nr[2], nc[0], nc[1], nc[2]};
            WriteValues(tag, values, 6);
        }
    for (Position& p : positions)
        WriteValues(p.tag, p.value, 3);
    // Comes after the positions are computed, since they need the spacing from before the turn. A
    // file without a spacing element does not get one, and equal spacings need no change.
    if (swapSpacing && file->GetPixelSpacingTag(0) != nullptr)
    {
        double sy = 1, sx = 1;
        RawSpacing(file, 0, sy, sx);
        if (sx != sy)
            file->SetPixelSpacing(0, sy, sx);
    }
}

// Where a pixel of the old image (w x h) lands in the image the operation makes (nw x nh).
std::function<CPoint(CPoint)> CDicomSeries::PixelMap(const GeometryArgs& args, int w, int h, int nw, int nh)
{
    switch (args.op)
    {
        case GeometryOp::RotateLeft: return [w](CPoint p) { return CPoint(p.y, w - 1 - p.x); };
        case GeometryOp::RotateRight: return [h](CPoint p) { return CPoint(h - 1 - p.y, p.x); };
        case GeometryOp::Rotate180: return [w, h](CPoint p) { return CPoint(w - 1 - p.x, h - 1 - p.y); };
        case GeometryOp::FlipHorizontal: return [w](CPoint p) { return CPoint(w - 1 - p.x, p.y); };
        case GeometryOp::FlipVertical: return [h](CPoint p) { return CPoint(p.x, h - 1 - p.y); };
        case GeometryOp::Crop:
        {
            const CPoint origin(args.rect.left, args.rect.top);
            return [origin](CPoint p) { return CPoint(p.x - origin.x, p.y - origin.y); };
        }
        case GeometryOp::Resize:
            return [=](CPoint p)
            {
                auto scale = [](int v, int from, int to)
                { return static_cast<int>(std::floor((v + 0.5) * to / std::max(from, 1))); };
                return CPoint(scale(p.x, w, nw), scale(p.y, h, nh));
            };
        case GeometryOp::Canvas:
        {
            // The old image's place in the new one, as the canvas operation puts it.
            auto shift = [](int place, int from, int to) {
                return place == 1 ? (to - from) / 2 : place == 2 ? to - from : 0;
            };
            const int dx = shift(args.anchor % 3, w, nw), dy = shift(args.anchor / 3, h, nh);
            return [dx, dy](CPoint p) { return CPoint(p.x + dx, p.y + dy); };
        }
    }
    return [](CPoint p) { return p; };
}

// Works in two phases. First the arguments are checked, the images decoded and all results made on
// the side, and any failure returns false with files and frames not yet edited. Then the headers,
// marks, images and undo steps are changed in an order that matters, because later steps overwrite
// what earlier ones read.
bool CDicomSeries::ApplyGeometry(const GeometryArgs& args)
{
    std::vector<CDicomFrame*> frames = AllFrames();
    if (frames.empty())
        return false;
    const bool sized = args.op == GeometryOp::Resize || args.op == GeometryOp::Canvas;
    if (sized && (args.width < 1 || args.height < 1 || args.width > 0xFFFF || args.height > 0xFFFF))
        return false;
    if ((args.op == GeometryOp::Resize && (args.method < 0 || args.method > 2)) ||
        (args.op == GeometryOp::Canvas && (args.anchor < 0 || args.anchor > 8)))
        return false;
    // Right and bottom are treated as the last pixel inside the crop, not one past it. Equal left
    // and right is thus a valid crop one pixel wide, and for a 512-pixel image the largest right
    // is 511.
    if (args.op == GeometryOp::Crop && (args.rect.left < 0 || args.rect.top < 0 || args.rect.right < args.rect.left ||
                                        args.rect.bottom < args.rect.top))
        return false;

    std::vector<MCImage*> sources;
    if (!DecodeImages(frames, sources))
        return false;
    // The frames of a series can differ in size, so the rectangle has to fit every one of them
    // before any work starts.
    for (MCImage* image : sources)
        if (args.op == GeometryOp::Crop && (static_cast<int64_t>(args.rect.right) >= image->GetWidth() ||
                                            static_cast<int64_t>(args.rect.bottom) >= image->GetHeight()))
            return false;

    std::vector<MCImage*> results(frames.size(), nullptr);
    // Each call writes only its own slot of results and uses its own copy of the rectangle, so the
    // calls share nothing that they write.
    const bool ran = Dispatch::Apply(frames.size(),
                                     [&](size_t i)
                                     {
                                         CImageProc proc(sources[i]);
                                         CRect rect = args.rect;
                                         switch (args.op)
                                         {
                                             case GeometryOp::RotateLeft: results[i] = proc.Rotate90Degrees(0); break;
                                             case GeometryOp::RotateRight: results[i] = proc.Rotate90Degrees(1); break;
                                             case GeometryOp::Rotate180: results[i] = proc.Rotate180Degrees(); break;
                                             case GeometryOp::FlipHorizontal:
                                                 results[i] = proc.FlipHorizontally();
                                                 break;
                                             case GeometryOp::FlipVertical: results[i] = proc.FlipVertically(); break;
                                             case GeometryOp::Crop: results[i] = proc.Crop(rect); break;
                                             case GeometryOp::Resize:
                                                 results[i] = proc.Resize(args.width, args.height, args.method);
                                                 break;
                                             case GeometryOp::Canvas:
                                                 results[i] = proc.CanvasSize(args.width, args.height, args.anchor);
                                                 break;
                                         }
                                     });
    bool complete = ran;
    uint16_t columns = 0, rows = 0;
    // The stored size is tested here, and its value dropped, so that a result too large for a
    // header is refused before any file is edited.
    for (size_t i = 0; i < frames.size() && complete; ++i)
        complete =
            results[i] != nullptr && results[i]->GetImage() != nullptr &&
            (frames[i]->GetDicomFile() == nullptr || StoredImageSize(frames[i]->GetDicomFile(), results[i]->GetWidth(),
                                                                     results[i]->GetHeight(), columns, rows));
    if (!complete)
    {
        // Until SetNewImage is called the results belong to this method. Slots that were never
        // filled are null, which delete accepts.
        for (MCImage* image : results)
            delete image;
        return false;
    }

    // Nothing can fail from here on. Each file once, with the sizes of its first frame.
    std::vector<CDicomFile*> files;
    std::vector<size_t> firstFrame;
    std::unordered_set<const CDicomFile*> seen;
    // Several frames can come from one file, and turning its header once per frame would turn it
    // too far. files and firstFrame run in parallel: firstFrame[k] is the index of the first frame
    // of files[k].
    for (size_t i = 0; i < frames.size(); ++i)
    {
        CDicomFile* file = frames[i]->GetDicomFile();
        if (file != nullptr && seen.insert(file).second)
        {
            files.push_back(file);
            firstFrame.push_back(i);
        }
    }
    // Each file's first frame keeps what the operation changes in the file's header.
    std::vector<std::shared_ptr<CElementChanges>> changes(files.size());
    if (!m_bCreateSingleImage)
        for (size_t k = 0; k < files.size(); ++k)
            changes[k] = frames[firstFrame[k]]->NoteHeaderBefore();
    // Has to follow NoteHeaderBefore, which needs the header unchanged, and precede
    // ChangeImageSize, which replaces the stored size that is read here as the old one.
    for (size_t k = 0; k < files.size(); ++k)
    {
        const size_t i = firstFrame[k];
        RewriteFileGeometry(files[k], args, sources[i]->GetWidth(), sources[i]->GetHeight(), results[i]->GetWidth(),
                            results[i]->GetHeight());
    }
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // The marks are moved while the old size can still be read from sources[i]; only then does
        // the frame receive its new image. The results are read again further down, so the frames
        // must keep them alive.
        frames[i]->MapMarks(
            PixelMap(args, static_cast<int>(sources[i]->GetWidth()), static_cast<int>(sources[i]->GetHeight()),
                     static_cast<int>(results[i]->GetWidth()), static_cast<int>(results[i]->GetHeight())),
            static_cast<int>(results[i]->GetWidth()), static_cast<int>(results[i]->GetHeight()));
        frames[i]->SetNewImage(results[i]);
    }
    // Quarter turns count as a change of size because width and height trade places.
    const bool changesSize = args.op != GeometryOp::Rotate180 && args.op != GeometryOp::FlipHorizontal &&
                             args.op != GeometryOp::FlipVertical;
    if (changesSize)
        Dispatch::Apply(files.size(),
                        [&](size_t k)
                        {
                            MCImage* image = results[firstFrame[k]];
                            uint16_t c = 0, r = 0;
                            // The last argument is true only for a resize, where the pixel spacing
                            // has to change with the number of pixels. Quarter turns have had
                            // their spacing handled in RewriteFileGeometry, and a crop or canvas
                            // keeps its pixel size.
                            if (StoredImageSize(files[k], image->GetWidth(), image->GetHeight(), c, r))
                                files[k]->ChangeImageSize(0, c, r, args.op == GeometryOp::Resize);
                        });

    // The step of each file's first frame keeps what the operation changed in the header (or,
    // when that could not be noted, the header as the operation left it, without the pixel
    // data, which the file keeps and the operation does not change).
    std::vector<CDicomHeader*> headers(frames.size(), nullptr);
    std::vector<std::shared_ptr<CElementChanges>> stepChanges(frames.size());
    if (!m_bCreateSingleImage)
        for (size_t k = 0; k < files.size(); ++k)
        {
            const size_t i = firstFrame[k];
            // Runs after ChangeImageSize so that the new size is part of what is noted. changes[k]
            // is used here before the next line moves it away.
            headers[i] = frames[i]->NoteHeaderAfter(changes[k]);
            stepChanges[i] = std::move(changes[k]);
        }
    RecordUndoSteps(frames, headers, stepChanges);
    if (changesSize)
        for (CDicomFrame* frame : frames)
            frame->RemovePreviousSelections();
    DeleteDerivedSeries();
    return true;
}

bool CDicomSeries::Rotate90Left()
{
    // The empty rectangle only fills the field; the values in it matter for Crop alone.
    return ApplyGeometry({GeometryOp::RotateLeft, CRect()});
}

bool CDicomSeries::Rotate90Right()
{
    return ApplyGeometry({GeometryOp::RotateRight, CRect()});
}

bool CDicomSeries::Rotate180()
{
    return ApplyGeometry({GeometryOp::Rotate180, CRect()});
}

bool CDicomSeries::FlipHorizontal()
{
    return ApplyGeometry({GeometryOp::FlipHorizontal, CRect()});
}

bool CDicomSeries::FlipVertical()
{
    return ApplyGeometry({GeometryOp::FlipVertical, CRect()});
}

// Changes only the sizes in the headers, not the images. Width and height are display sizes,
// converted for each file with its own ratios, so files of one series can get different stored
// sizes. A file whose stored size does not fit in 16 bits is skipped, and the result is still
// true; false means there were no files or a size was zero.
bool CDicomSeries::UpdateImageSizes(unsigned short width, unsigned short height, bool rescaleSpacing)
{
    std::vector<CDicomFile*> files;
    std::unordered_set<const CDicomFile*> seen;
    for (CDicomFrame* frame : AllFrames())
        if (CDicomFile* file = frame->GetDicomFile(); file != nullptr && seen.insert(file).second)
            files.push_back(file);
    if (files.empty() || width == 0 || height == 0)
        return false;
    Dispatch::Apply(files.size(),
                    [&](size_t k)
                    {
                        uint16_t columns = 1, rows = 1;
                        if (StoredImageSize(files[k], width, height, columns, rows))
                            files[k]->ChangeImageSize(0, columns, rows, rescaleSpacing);
                    });
    return true;
}

void CDicomSeries::UpdateFileSizesFromFrames()
{
    std::unordered_set<const CDicomFile*> done;
    for (CDicomFrame* frame : AllFrames())
    {
        CDicomFile* file = frame->GetDicomFile();
        // The order of the tests matters: a file is marked as done only at a frame that has an
        // image. If its first frame has none, a later frame of the same file can still supply the
        // size.
        if (file == nullptr || !frame->HasImage() || !done.insert(file).second)
            continue;
        MCImage* image = frame->GetImage();
        uint16_t columns = 0, rows = 0;
        // Spacing is not rescaled here; only the stored size is brought in line with the image the
        // frame holds.
        if (StoredImageSize(file, image->GetWidth(), image->GetHeight(), columns, rows))
            file->ChangeImageSize(0, columns, rows, false);
    }
}
