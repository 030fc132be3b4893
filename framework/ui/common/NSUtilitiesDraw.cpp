// Corner annotations and centimetre rulers burned into the platform image of one frame.

#include "ui/common/NSUtilities.h"

#include "PlatformFont.h"
#include "file/CDicomFile.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUserOptions.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace
{

// Burns annotation texts and centimetre scales straight into the pixels of a PlatformImage. Both
// entry points turn away unusable input and modalities the user has hidden before they open a
// painter, and their text goes through CornerText, which converts top-left positions to baselines.
// The annotation routine draws the orientation letters first, because these move the limits yTop
// and yBottom against which the corner lines are then stacked. The constant here marks a call
// without a frame, for which only the letters, patient and series lines are drawn.
constexpr uint64_t kNoFrame = ~0ull;

// Draws one-line texts by their top-left corner, as the corner layout places them.
class CornerText
{
public:
    CornerText(PlatformPainter& painter, const std::string& family, double size) : m_painter(painter)
    {
        m_painter.SetFont(family, size);
        // The same font the painter uses: substituted family, size in pixels.
        QFont font(QString::fromStdString(PlatformFont::SubstituteFamily(family)));
        // Rounds to the nearest whole pixel, so 12.5 becomes 13, and stays at 1 or more because Qt
        // refuses a pixel size of zero.
        font.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
        m_dAscent = QFontMetricsF(font).ascent();
        m_dHeight = m_painter.TextHeight();
    }
    double Width(const std::string& text) const { return m_painter.TextWidth(text); }
    double Height() const { return m_dHeight; }
    void Draw(double x, double y, const std::string& text, const PlatformColor& color, bool shadow = false)
    {
        m_painter.SetColor(color);
        // The painter places text by its baseline, so the ascent is added: with an ascent of 9, a
        // text whose top is at 20 is drawn at 29.
        m_painter.DrawText(x, y + m_dAscent, text, shadow);
    }

private:
    // Held by reference, so the painter must outlive this object.
    PlatformPainter& m_painter;
    double m_dAscent = 0.0;
    double m_dHeight = 0.0;
};

// Only these two modalities have a user switch; a file of another modality is never hidden here.
bool HiddenForModality(CDicomFile* file)
{
    return (file->IsUSModality() && !GetShowAnnotationsInUS()) || (file->IsOTModality() && !GetShowAnnotationsInOT());
}

// A valid colorAnnotation takes precedence over the packed colour from the user options.
PlatformColor AnnotationColor()
{
    return colorAnnotation.IsValid() ? colorAnnotation : PlatformColor::FromPacked(GetAnnotationColor());
}

} // namespace

// A set lines.patient or lines.frame replaces the text built here. frameNumber is only printed,
// while frame selects the data.
void NSUtilities::drawDefaultAnnotations(CDicomFile* file, uint64_t frame, PlatformImage& image, int frameNumber,
                                         const CornerLines& lines)
{
    if (file == nullptr || image.IsNull() || file->m_nColumns == 0)
        return;
    // Without a frame, -1 keeps the modality's items out of the fit, as they are not drawn then.
    // Tile width 0 makes getFontSize measure against the file's own columns.
    const int64_t fitted = getFontSize(file, frame == kNoFrame ? -1 : static_cast<int>(frame), 0);
    // Scales the size from file columns to image pixels: 12 fitted for 512 columns becomes 24 on
    // an image 1024 wide. The division truncates, so a very small image can reach 0 and gets no
    // text.
    const int64_t size = static_cast<int64_t>(image.Width()) * fitted / file->m_nColumns;
    if (size <= 0 || HiddenForModality(file))
        return;
    const double rw = image.Width() - 1;
    const double rh = image.Height() - 1;
    const PlatformColor color = AnnotationColor();
    PlatformPainter painter(image);
    if (!painter.IsActive())
        return;
    CornerText text(painter, GetAnnotationFontName(), static_cast<double>(size));
    const double h = text.Height();
    int yTop = 0;
    int yBottom = static_cast<int>(rh);

    // Orientation letters: left, right, top, bottom; each with a black shadow.
    CStringA labels[4];
    // Without a frame the letters come from the file's first frame.
    if (file->GetImageOrientation(frame == kNoFrame ? 0ul : static_cast<unsigned long>(frame), labels))
    {
        const std::string left(labels[0]), right(labels[1]), top(labels[2]), bottom(labels[3]);
        if (!top.empty())
        {
            text.Draw((rw - text.Width(top)) * 0.5, 0, top, color, true);
            yTop = static_cast<int>(yTop + h);
            yBottom = static_cast<int>(yBottom - h);
        }
        if (!left.empty())
            text.Draw(10, (rh - h) * 0.5, left, color, true);
        if (!bottom.empty())
        {
            text.Draw((rw - text.Width(bottom)) * 0.5, rh - h - 10, bottom, color, true);
            yBottom = static_cast<int>(yBottom - h);
        }
        if (!right.empty())
            text.Draw(rw - text.Width(right) - 1, (rh - h) * 0.5, right, color, true);
    }

    const std::string patient = lines.patient ? *lines.patient : patientLine(file);
    if (!patient.empty())
        text.Draw(0, yTop, patient, color);
    // The rows are fixed: the series text stays one line below the patient row even when that row
    // is empty.
    const std::string series = seriesLine(file);
    if (!series.empty())
        text.Draw(0, yTop + h, series, color);
    if (frame == kNoFrame)
        return;
    const int windowLevel = file->GetWindowCenter(static_cast<unsigned long>(frame));
    const int windowWidth = file->GetWindowWidth(static_cast<unsigned long>(frame));
    text.Draw(0, yTop + 2 * h,
              lines.frame ? *lines.frame
                          : "Fr: " + std::to_string(frameNumber) + ", WL: " + std::to_string(windowLevel) +
                                ", WW: " + std::to_string(windowWidth),
              color);

    // The items of the modality's set, by position.
    std::string items[NSDefaultAnnotation::kItemCount];
    const auto found = modality_map.find(std::string(file->GetModality()));
    // A modality that is not in the map uses set 0.
    const size_t index = found != modality_map.end() ? static_cast<size_t>(found->second) : 0;
    if (index < g_arDefaultAnnotation.size())
    {
        const std::vector<NSDefaultAnnotation>& set = g_arDefaultAnnotation[index];
        for (size_t position = 0; position < set.size() && position < NSDefaultAnnotation::kItemCount; ++position)
            items[position] = defaultAnnotationText(file, set[position], frame);
    }
    // Bottom left from position 7 upwards, bottom right from 12 upwards; empty positions leave
    // no gap.
    for (const auto& [first, last, rightAligned] : {std::tuple{7, 3, false}, std::tuple{12, 8, true}})
    {
        // A top letter was added to yTop and taken from yBottom, so it cancels out in this sum and
        // only a bottom letter raises the start. With rh 511 and a line height of 20 the start is
        // 511, or 491 with a bottom letter. The top right loop advances yTop and therefore has to
        // come later.
        int y = yBottom + yTop;
        for (int position = first; position >= last; --position)
        {
            if (items[position].empty())
                continue;
            y = static_cast<int>(y - h);
            const double x = rightAligned ? static_cast<int>(rw - text.Width(items[position])) : 0;
            text.Draw(x, y, items[position], color);
        }
    }
    for (int position = 0; position <= 2; ++position)
    {
        if (items[position].empty())
            continue;
        text.Draw(static_cast<int>(rw - text.Width(items[position])), yTop, items[position], color);
        yTop = static_cast<int>(yTop + h);
    }
}

void NSUtilities::drawRulers(CDicomFile* file, uint64_t frame, PlatformImage& image)
{
    if (file == nullptr || image.IsNull() || HiddenForModality(file))
        return;
    double sx = 0.0;
    double sy = 0.0;
    // The negated comparisons also reject a NaN spacing, which a test for <= 0 would let through.
    if (!file->GetPixelSpacing(static_cast<unsigned long>(frame), sx, sy) || !(sx > 0.0) || !(sy > 0.0))
        return;
    const double aspect = file->m_dAspectRatio;
    // Zero leaves the spacing alone; otherwise one axis is corrected. Aspect 2 turns an sy of 0.5
    // into 0.25, aspect 0.5 turns an sx of 0.5 into 1.0.
    if (aspect != 0.0)
    {
        if (aspect > 1.0)
            sy /= aspect;
        else
            sx /= aspect;
    }
    const int rw = image.Width() - 1;
    const int rh = image.Height() - 1;
    int n = 10;
    int bx = 0;
    int by = 0;
    // Finds the longest whole number of centimetres, 10 at most, that fits half of both sides.
    // With 512 x 512 pixels and a spacing of 0.25 mm the limit is 255 pixels: 7 cm needs 280, 6 cm
    // needs 240, so n is 6.
    for (; n >= 1; --n)
    {
        const double length = 10.0 * n;
        bx = static_cast<int>(length / sx);
        by = static_cast<int>(length / sy);
        if (bx <= rw / 2 && by <= rh / 2)
            break;
    }
    // A scale of 1 cm is not drawn, and a search that found nothing arrives here with n at 0.
    if (n < 2)
        return;
    const int y0 = (rh - by) / 2;
    const int y1 = y0 + by;
    const int x0 = (rw - bx) / 2;
    const int x1 = x0 + bx;

    PlatformPainter painter(image);
    if (!painter.IsActive())
        return;
    const PlatformColor red = PlatformColor::FromRgb(1, 0, 0);
    const PlatformColor black = PlatformColor::FromRgb(0, 0, 0);
    // A dark red outline under a thinner red line.
    for (const auto& [color, width] : {std::pair{PlatformColor::FromRgb(0.25, 0, 0), 2.4}, std::pair{red, 1.4}})
    {
        painter.SetColor(color);
        painter.SetLineWidth(width);
        painter.DrawLine(0, y0, 0, y1);
        for (int i = 0; i <= n; ++i)
        {
            // Each tick is computed from the start of the scale, so rounding does not add up and
            // the last tick lands exactly on the end.
            const double y = y0 + i * static_cast<double>(y1 - y0) / n;
            painter.DrawLine(0, y, 8, y);
        }
        painter.DrawLine(x0, rh, x1, rh);
        for (int i = 0; i <= n; ++i)
        {
            const double x = x0 + i * static_cast<double>(x1 - x0) / n;
            painter.DrawLine(x, rh - 8, x, rh);
        }
    }
    CornerText text(painter, "Geneva", 10);
    const double hc = text.Height();
    const std::string number = std::to_string(n);
    const std::string withUnit = number + " cm";
    // Each black copy is drawn before its red text and shifted by a pixel, which leaves a dark
    // edge beside the letters.
    text.Draw(1, y1 + 4, number, black);
    text.Draw(0, y1 + 4, number, red);
    text.Draw(1, y1 + 1 + hc, "cm", black);
    text.Draw(0, y1 + hc, "cm", red);
    text.Draw(x1 + 5, rh - hc + 2, withUnit, black);
    text.Draw(x1 + 4, rh - hc + 2, withUnit, red);
}
