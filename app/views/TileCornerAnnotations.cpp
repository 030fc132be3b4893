// Corner texts, orientation letters and the centimetre ruler over a frame.

#include "FramesOverlays.h"
#include "OverlayPaint.h"

#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "shell/SeriesAccess.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace OverlayPaint;

namespace
{
std::string Trim(std::string text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // A text of blanks alone has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string JoinComma(const std::string& line, const std::string& more)
{
    // An empty line yields the addition alone, so a missing part leaves no stray comma at the
    // front.
    const std::string trimmed = Trim(line);
    return trimmed.empty() ? more : trimmed + ", " + more;
}

CDicomFile* FileOfFrame(CDicomSeries* pSeries, int nFrame)
{
    if (pSeries == nullptr)
        return nullptr;
    // A negative frame number means that no frame is chosen, and the series' own file stands in.
    return nFrame >= 0 ? pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(nFrame)) : pSeries->GetDicomFile();
}

unsigned long FileFrame(CDicomSeries* pSeries, int nFrame)
{
    return nFrame >= 0 ? pSeries->GetDicomFrameFromFrame(static_cast<unsigned long>(nFrame)) : 0;
}

bool HiddenForModality(CDicomFile* file)
{
    return (file->IsUSModality() && !GetShowAnnotationsInUS()) || (file->IsOTModality() && !GetShowAnnotationsInOT());
}

QColor AnnotationColor()
{
    return FromOptionWord(GetAnnotationColor());
}

// Patient name of the series (its first file), its sex and the frame file's birth date.
std::string PatientLine(CDicomSeries* pSeries, CDicomFile* file)
{
    CDicomFile* first = pSeries->GetDicomFile(0);
    std::string line;
    // A series known to the application uses the name held there, even an empty one; the name in
    // the DICOM file is decoded just for the others.
    if (SeriesAccess::applicationSeriesOf(pSeries) != nullptr)
        line = SeriesAccess::patientNameOf(pSeries).toStdString();
    else if (first != nullptr)
        line = Trim(NSDicomString::getString(first->GetPatientName(), first->GetCodePageString()));
    if (line.empty())
        line = "No patient name";
    const std::string sex = first != nullptr ? Trim(std::string(first->GetPatientSex())) : std::string();
    if (!sex.empty())
        line = JoinComma(line, sex);
    const CStringA birth = file->GetPatientBirthDate();
    if (!birth.IsEmpty())
        line = JoinComma(line, std::string(NSUtilities::formatDate(birth)));
    return line;
}

// The description with the series date (or, when asked, the study date in its place).
std::string SeriesLine(CDicomFile* file, bool bStudyDate)
{
    std::string line(file->GetSeriesDescription());
    CStringA date = file->GetSeriesDate();
    if (date.IsEmpty() && bStudyDate)
        date = file->GetStudyDate();
    if (!date.IsEmpty())
        line = JoinComma(line, std::string(NSUtilities::formatDate(date)));
    line = Trim(line);
    if (line.empty())
        return line;
    // The decoding comes last and takes the whole line in the file's code page, description and
    // date together.
    return Trim(NSDicomString::getString(line.c_str(), file->GetCodePageString()));
}

struct CornerInput
{
    std::string patient;
    std::string series;
    int nFrameNumber = -1; // -1: no frame line and no items
    int nCenter = 0, nWidth = 0;
    double dZoom = 0; // above 0: the zoom text; below -0.01: the reduced form
    bool bZoomText = true;
};

void DrawCorners(QPainter& painter, CDicomFile* file, unsigned long nFileFrame, const QRectF& corner, double dSize,
                 const CornerInput& in)
{
    const QColor color = AnnotationColor();
    const QFont font = Font(GetAnnotationFontName(), dSize);
    const QFontMetricsF metrics(font);
    const double L = corner.left(), T = corner.top(), W = corner.width(), H = corner.height();
    // The band left for the corner texts. It starts as the full rectangle and shrinks below as the
    // upper and lower orientation letters take their rows.
    double top = T, height = H;
    auto size = [&](const std::string& text) { return TextSize(font, QString::fromStdString(text)); };
    auto draw = [&](double x, double y, const std::string& text, const QColor& c)
    { OverlayPaint::DrawText(painter, font, x, y, QString::fromStdString(text), c); };
    auto shadowed = [&](double x, double y, const std::string& text)
    {
        // The black copy, one pixel to the right and down, has to come first so that the coloured
        // text lies over it.
        draw(x + 1, y + 1, text, Qt::black);
        draw(x, y, text, color);
    };

    CStringA labels[4];
    // The labels come in the order left, right, upper, lower. If there are none, the corner texts
    // keep the full rectangle.
    if (file->GetImageOrientation(nFileFrame, labels))
    {
        const std::string left(labels[0]), right(labels[1]), upper(labels[2]), lower(labels[3]);
        if (!upper.empty())
        {
            const QSizeF s = size(upper);
            shadowed(L + (W - s.width()) / 2, T, upper);
            // The texts start below the upper letter. With T 0, H 500 and letters 14 high, top
            // becomes 14 and height 486; the lower letter then cuts height to 472, so the band
            // ends at 486.
            top = std::trunc(T + s.height());
            height = std::trunc(H - s.height());
        }
        // The side letters are centred on the full height, so they stay in place whether or not an
        // upper or lower letter exists.
        if (!left.empty())
            shadowed(L + 10, T + (H - size(left).height()) / 2, left);
        if (!lower.empty())
        {
            const QSizeF s = size(lower);
            shadowed(L + (W - s.width()) / 2, T + H - s.height() - 10, lower);
            height = std::trunc(height - s.height());
        }
        if (!right.empty())
        {
            const QSizeF s = size(right);
            shadowed(L + W - s.width() - 1, T + (H - s.height()) / 2, right);
        }
    }

    const double h = metrics.height();
    if (!in.patient.empty())
        draw(L, top, in.patient, color);
    if (!in.series.empty())
        draw(L, top + h, in.series, color);
    // The order of the block matters: patient and series are drawn by now, and a tile without a
    // frame stops here.
    if (in.nFrameNumber == -1)
        return;
    draw(L, top + 2 * h,
         "Fr: " + std::to_string(in.nFrameNumber) + ", WL: " + std::to_string(in.nCenter) +
             ", WW: " + std::to_string(in.nWidth),
         color);

    // The index decides the corner: 0 to 2 top right, 3 to 7 bottom left, 8 to 13 bottom right.
    // Slot 13 is kept for the zoom.
    std::string texts[14];
    const auto found = modality_map.find(std::string(file->GetModality()));
    // A modality that the map does not hold uses the annotation list at index 0.
    const size_t index = found != modality_map.end() ? static_cast<size_t>(found->second) : 0;
    if (index < g_arDefaultAnnotation.size())
    {
        const std::vector<NSDefaultAnnotation>& items = g_arDefaultAnnotation[index];
        // The limit of 13 leaves the zoom slot free; further configured items are not shown.
        for (size_t i = 0; i < items.size() && i < 13; ++i)
            texts[i] = NSUtilities::defaultAnnotationText(file, items[i], nFileFrame);
    }
    if (in.bZoomText)
    {
        // Adding 0.5 rounds to the nearest percent: 1.25 gives 125%. A zoom from -0.01 to 0 gives
        // no text.
        if (in.dZoom > 0)
            texts[13] = "Zoom: " + std::to_string(static_cast<int>(in.dZoom * 100 + 0.5)) + "%";
        else if (in.dZoom < -0.01)
        {
            // A negative zoom asks for the reduced form: both bottom corners lose their items, the
            // top right ones stay, and -0.5 is shown as 50%.
            for (int i = 3; i <= 12; ++i)
                texts[i].clear();
            texts[13] = "Zoom: " + std::to_string(static_cast<int>(-in.dZoom * 100 + 0.5)) + "%";
        }
    }
    const double bottom = top + height;
    double cursor = bottom;
    // Built from the bottom upwards, so slot 7 stands lowest. An empty slot takes no row and the
    // texts above it close up.
    for (int i = 7; i >= 3; --i)
        if (!texts[i].empty())
        {
            cursor = std::trunc(cursor - size(texts[i]).height());
            draw(L, cursor, texts[i], color);
        }
    cursor = bottom;
    // The same upward stacking on the right, with the zoom lowest. Each text is set back by its
    // own width so that the right edges line up.
    for (int i = 13; i >= 8; --i)
        if (!texts[i].empty())
        {
            const QSizeF s = size(texts[i]);
            cursor = std::trunc(cursor - s.height());
            draw(std::trunc(L + W - s.width()), cursor, texts[i], color);
        }
    // The top right corner runs downwards instead, in the order of the slots.
    cursor = top;
    for (int i = 0; i <= 2; ++i)
        if (!texts[i].empty())
        {
            const QSizeF s = size(texts[i]);
            draw(std::trunc(L + W - s.width()), cursor, texts[i], color);
            cursor = std::trunc(cursor + s.height());
        }
}
} // namespace

namespace FramesOverlays
{
void drawDefaultAnnotations(const FrameOverlay& o, double dScale, double dFontScale)
{
    if (!GetViewAnnotations() || o.pSeries == nullptr)
        return;
    CDicomFile* file = FileOfFrame(o.pSeries, o.nFrame);
    if (file == nullptr)
        return;
    const int nBase = NSUtilities::getFontSize(file, o.nFrame, o.map.fontWidth());
    if (nBase <= 0 || HiddenForModality(file))
        return;
    CornerInput in;
    in.patient = PatientLine(o.pSeries, file);
    in.series = SeriesLine(file, true);
    in.nFrameNumber = o.nFrame;
    // Without a frame the window values stay 0. They are not shown for frame -1, since DrawCorners
    // returns before that line.
    if (o.nFrame >= 0)
    {
        in.nCenter = o.pSeries->GetCurrentCenter(static_cast<unsigned long>(o.nFrame));
        in.nWidth = o.pSeries->GetCurrentWidth(static_cast<unsigned long>(o.nFrame));
    }
    in.dZoom = dScale;
    // The base size is scaled and rounded here, while the burn-in passes its size on unscaled.
    DrawCorners(o.painter, file, FileFrame(o.pSeries, o.nFrame), o.map.cornerRect(),
                std::trunc(nBase * dFontScale + 0.5), in);
}

void burnDefaultAnnotations(const FrameOverlay& o, int nFrameNumber)
{
    if (o.pSeries == nullptr || o.nFrame < 0)
        return;
    CDicomFile* file = FileOfFrame(o.pSeries, o.nFrame);
    if (file == nullptr)
        return;
    const int nSize = NSUtilities::getFontSize(file, o.nFrame, 0);
    if (nSize <= 0 || HiddenForModality(file))
        return;
    CornerInput in;
    in.patient = PatientLine(o.pSeries, file);
    in.series = SeriesLine(file, false);
    // The caller gives the number to print, which may differ from o.nFrame; the files and window
    // values are still looked up by o.nFrame.
    in.nFrameNumber = nFrameNumber;
    in.nCenter = o.pSeries->GetCurrentCenter(static_cast<unsigned long>(o.nFrame));
    in.nWidth = o.pSeries->GetCurrentWidth(static_cast<unsigned long>(o.nFrame));
    in.bZoomText = false;
    DrawCorners(o.painter, file, FileFrame(o.pSeries, o.nFrame), o.map.cornerRect(), nSize, in);
}

void drawImageRulers(const FrameOverlay& o)
{
    if ((!o.bBurnIn && !GetViewAnnotations()) || o.pSeries == nullptr || o.nFrame < 0)
        return;
    CDicomFile* file = FileOfFrame(o.pSeries, o.nFrame);
    if (file == nullptr || (o.bBurnIn && HiddenForModality(file)))
        return;
    double sx = 0, sy = 0;
    // Both spacings are divisors further down. Writing the test as !(sx > 0) turns away zero and
    // negative values, and NaN as well.
    if (!o.pSeries->GetPixelSpacing(static_cast<unsigned long>(o.nFrame), sx, sy) || !(sx > 0) || !(sy > 0))
        return;
    const double a = file->m_dAspectRatio;
    if (a != 0)
    {
        // On screen the aspect correction stretches the image, in an export it does not.
        if (a > 1)
            sy = o.bBurnIn ? sy / a : sy * a;
        else
            sx = o.bBurnIn ? sx / a : sx * a;
    }
    QRectF rc = o.map.cornerRect();
    if (!o.bBurnIn)
        rc.adjust(2, 2, -2, -2);
    const int L = static_cast<int>(rc.left()), T = static_cast<int>(rc.top());
    const int W = static_cast<int>(rc.width()), H = static_cast<int>(rc.height());
    const double s = o.bBurnIn ? 1.0 : o.map.scale();
    // Looks for the largest whole number of centimetres, from 10 down, whose rulers fill at most
    // half of the area both ways. The spacing is in millimetres, hence the 10 * n. At scale 1, a
    // spacing of 0.25 and an area of 512 x 512, 7 cm would need 280 pixels, so n becomes 6 with
    // 240.
    int n = 10, lenX = 0, lenY = 0;
    for (; n >= 1; --n)
    {
        lenX = static_cast<int>(10 * n * s / sx);
        lenY = static_cast<int>(10 * n * s / sy);
        if (lenX <= W / 2 && lenY <= H / 2)
            break;
    }
    // The loop ran out, so not even one centimetre fits and no ruler is drawn.
    if (n < 1)
        return;
    const int yTop = T + (H - lenY) / 2, yBot = yTop + lenY;
    const int xL = L + (W - lenX) / 2, xR = xL + lenX;
    QPainter& p = o.painter;
    p.setRenderHint(QPainter::Antialiasing, true);
    // Two passes over the same lines: the wider dark red first, then the narrower bright red,
    // which leaves a dark edge around it.
    for (const auto& [color, width] :
         {std::pair{QColor::fromRgbF(0.25, 0, 0), 2.4}, std::pair{QColor::fromRgbF(1, 0, 0), 1.4}})
    {
        SetStroke(p, color, width);
        p.drawLine(QPointF(L, yTop), QPointF(L, yBot));
        // A ruler of n centimetres has n + 1 ticks. Each place is computed from the full length,
        // so rounding does not add up and the last tick meets the end of the line.
        for (int k = 0; k <= n; ++k)
        {
            const double y = yTop + static_cast<double>(yBot - yTop) * k / n;
            p.drawLine(QPointF(L, y), QPointF(L + 8, y));
        }
        p.drawLine(QPointF(xL, T + H), QPointF(xR, T + H));
        for (int k = 0; k <= n; ++k)
        {
            const double x = xL + static_cast<double>(xR - xL) * k / n;
            p.drawLine(QPointF(x, T + H - 8), QPointF(x, T + H));
        }
    }
    // A burn-in uses the fixed size 10; on screen the size follows the image scale but does not
    // exceed 10.
    double dSize = 10;
    if (!o.bBurnIn)
        dSize =
            std::min(10.0, std::trunc(NSUtilities::getFontSize(file, o.nFrame, static_cast<unsigned>(W)) * s + 0.5));
    const QFont font = Font("Geneva", dSize);
    const double hc = TextSize(font, "cm").height();
    const QString number = QString::number(n);
    const QString withUnit = number + " cm";
    const QColor red = QColor::fromRgbF(1, 0, 0);
    // As with the orientation letters, the black copy goes first and the red text covers it. The
    // upright ruler has number and unit on two rows, the level one has them together beyond its
    // right end.
    OverlayPaint::DrawText(p, font, L + 1, yBot + 4, number, Qt::black);
    OverlayPaint::DrawText(p, font, L, yBot + 4, number, red);
    OverlayPaint::DrawText(p, font, L + 1, yBot + 1 + hc, "cm", Qt::black);
    OverlayPaint::DrawText(p, font, L, yBot + hc, "cm", red);
    OverlayPaint::DrawText(p, font, xR + 5, T + H - hc + 2, withUnit, Qt::black);
    OverlayPaint::DrawText(p, font, xR + 4, T + H - hc + 2, withUnit, red);
}
} // namespace FramesOverlays
