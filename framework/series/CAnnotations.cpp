/*
 * Keeps the list of annotations drawn on one image and owns them through raw pointers, so whatever
 * leaves the list is deleted here. The Create methods append a bare entry, while the Insert
 * methods copy an existing annotation into a new entry and select it. Later edits name no entry:
 * they go through ForSelected and reach whatever is selected at that moment, so selection must
 * come before editing. The stored image size is handed to annotations as their parent rectangle
 * and decides which of them survive a size change.
 */
#include "series/CAnnotations.h"

#include "dicom/CDicomTag.h"
#include "ui/common/AnnotationTextExtent.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kArrowBand = 20;

// The result is cut to a whole number, not rounded: a text height of 16 gives 19.2 and so a band
// of 19.
int LabelBand(int textHeight)
{
    return static_cast<int>(textHeight * 1.2);
}

} // namespace

CAnnotations::~CAnnotations()
{
    DeleteAllAnnotations();
}

// Pointers handed out earlier by the Create, Insert and Get methods are dangling after this call.
void CAnnotations::DeleteAllAnnotations()
{
    for (CAnnotation* a : m_vAnnotations)
        delete a;
    m_vAnnotations.clear();
}

// One smaller side is enough to lose them: going from 512 x 512 to 1024 x 256 deletes every
// annotation. FitImageSizes is the gentler way, as it drops only those that no longer fit.
void CAnnotations::SetImageSizes(unsigned width, unsigned height)
{
    // A shrinking image loses its annotations; a growing one keeps them.
    if (width < m_nImageWidth || height < m_nImageHeight)
        DeleteAllAnnotations();
    m_nImageWidth = width;
    m_nImageHeight = height;
    for (CAnnotation* a : m_vAnnotations)
    {
        if (a != nullptr)
            a->SetParentRect(ParentRect());
    }
}

void CAnnotations::FitImageSizes(unsigned width, unsigned height)
{
    const CRect bounds(0, 0, static_cast<int>(width), static_cast<int>(height));
    // The right and bottom edges are exclusive: with a width of 512, x = 511 is inside and x = 512
    // is not.
    auto inside = [&](CPoint p) { return p.x >= 0 && p.y >= 0 && p.x < bounds.right && p.y < bounds.bottom; };
    auto fits = [&](const CAnnotation* a)
    {
        const CPoint offset(a->GetOffsetX(), a->GetOffsetY());
        // A text is judged by its top-left corner alone, so it may run past the right or bottom
        // edge and still be kept.
        if (a->GetType() == _MANNOTATION::TEXT)
        {
            const CRect box = a->GetBoundaryRect();
            return inside(CPoint(box.left + offset.x, box.top + offset.y));
        }
        // Each point counts with the offset added: x = 500 with an offset of 20 lands on 520 and
        // fails in a width of 512. One point outside rejects the whole annotation.
        for (int i = 0; i < a->GetPointCount(); ++i)
        {
            const CPoint p = a->GetPoint(i);
            if (!inside(CPoint(p.x + offset.x, p.y + offset.y)))
                return false;
        }
        return true;
    };
    // A partition keeps every pointer intact behind the split, so the rejected ones can be deleted
    // before the erase; std::remove_if would leave unspecified values there. Null entries go to
    // the rejected side too, which is why the last loop needs no null test. The kept ones stay in
    // order.
    auto gone = std::stable_partition(m_vAnnotations.begin(), m_vAnnotations.end(),
                                      [&](CAnnotation* a) { return a != nullptr && fits(a); });
    for (auto it = gone; it != m_vAnnotations.end(); ++it)
        delete *it;
    m_vAnnotations.erase(gone, m_vAnnotations.end());
    m_nImageWidth = width;
    m_nImageHeight = height;
    for (CAnnotation* a : m_vAnnotations)
        a->SetParentRect(ParentRect());
}

CRect CAnnotations::ParentRect() const
{
    return CRect(0, 0, static_cast<int>(m_nImageWidth), static_cast<int>(m_nImageHeight));
}

// The list takes ownership of a; the returned pointer is only borrowed and ends with the entry.
CAnnotation* CAnnotations::Append(CAnnotation* a)
{
    m_vAnnotations.push_back(a);
    a->SetParentRect(ParentRect());
    return a;
}

CAnnotation* CAnnotations::CreateTextAnnotation(char const* text)
{
    CAnnotation* a = new CAnnotation(_MANNOTATION::TEXT);
    m_vAnnotations.push_back(a);
    a->CreateText(text, nullptr);
    a->SetParentRect(ParentRect());
    return a;
}

CAnnotation* CAnnotations::CreateArrowAnnotation(CPoint a, CPoint b)
{
    CAnnotation* arrow = Append(new CAnnotation(_MANNOTATION::ARROW));
    arrow->SetPoint(0, a);
    arrow->SetPoint(1, b);
    return arrow;
}

CAnnotation* CAnnotations::CreateDistanceAnnotation(CPoint a, CPoint b)
{
    CAnnotation* distance = Append(new CAnnotation(_MANNOTATION::DISTANCE));
    distance->SetPoint(0, a);
    distance->SetPoint(1, b);
    // The label always has two decimals, so a distance of 7.5 reads "7.50".
    char text[128];
    snprintf(text, sizeof text, "%.2f", CAnnotation::CalculateDistance(a, b));
    distance->SetText(text);
    return distance;
}

CAnnotation* CAnnotations::CreateAngleAnnotation(CPoint a, CPoint b, CPoint c)
{
    CAnnotation* angle = Append(new CAnnotation(_MANNOTATION::ANGLE));
    angle->SetPoint(0, a);
    angle->SetPoint(1, b);
    angle->SetPoint(2, c);
    return angle;
}

// The argument may itself be an entry of this list: the vector holds pointers, so growing it does
// not move the annotation. The parent rectangle is set again after the assignment, so that the
// copy is tied to this image whatever the source carried.
CAnnotation* CAnnotations::InsertTextAnnotation(CAnnotation& a, CStringA charset)
{
    CAnnotation* text = CreateTextAnnotation(a.GetText());
    *text = a;
    text->SetParentRect(ParentRect());
    const CSize extent = GetTextExtent(a, charset);
    // The box starts at 0,0 and holds only the size; the place on the image comes from the offset,
    // as FitImageSizes adds the two.
    text->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
    SelectAnnotation(text);
    return text;
}

CAnnotation* CAnnotations::InsertArrowAnnotation(CAnnotation& a)
{
    CAnnotation* arrow = CreateArrowAnnotation(a.GetPoint(0), a.GetPoint(1));
    *arrow = a;
    arrow->SetParentRect(ParentRect());
    arrow->CalculateBoundaryPolygon(kArrowBand);
    SelectAnnotation(arrow);
    return arrow;
}

CAnnotation* CAnnotations::InsertDistanceAnnotation(CAnnotation& a)
{
    CAnnotation* distance = CreateDistanceAnnotation(a.GetPoint(0), a.GetPoint(1));
    *distance = a;
    distance->SetParentRect(ParentRect());
    distance->CalculateBoundaryPolygon(LabelBand(GetTextExtent(a, "ISO_IR 100").cy));
    SelectAnnotation(distance);
    return distance;
}

CAnnotation* CAnnotations::InsertAngleAnnotation(CAnnotation& a)
{
    CAnnotation* angle = CreateAngleAnnotation(a.GetPoint(0), a.GetPoint(1), a.GetPoint(2));
    *angle = a;
    angle->SetParentRect(ParentRect());
    const CSize extent = GetTextExtent(a, "ISO_IR 100");
    angle->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
    SelectAnnotation(angle);
    return angle;
}

CAnnotation* CAnnotations::InsertAnnotation(CAnnotation* a)
{
    CAnnotation* copy = new CAnnotation(a);
    m_vAnnotations.push_back(copy);
    SelectAnnotation(copy);
    return copy;
}

// Leaves at most one entry selected. Null matches no entry and so clears the selection.
void CAnnotations::SelectAnnotation(CAnnotation const* a)
{
    for (CAnnotation* entry : m_vAnnotations)
    {
        if (entry != nullptr)
            entry->SetSelected(entry == a);
    }
}

CAnnotation* CAnnotations::GetAnnotation(unsigned long index) const
{
    return index < m_vAnnotations.size() ? m_vAnnotations[index] : nullptr;
}

CAnnotation* CAnnotations::GetAnnotationByID(unsigned id) const
{
    for (CAnnotation* a : m_vAnnotations)
    {
        if (a != nullptr && a->GetID() == id)
            return a;
    }
    return nullptr;
}

// Where annotations overlap, the first in list order wins, which is the one added earliest.
CAnnotation* CAnnotations::GetAnnotation(CPoint p) const
{
    for (CAnnotation* a : m_vAnnotations)
    {
        if (a != nullptr && a->IsInternalPoint(p))
            return a;
    }
    return nullptr;
}

int CAnnotations::IsInsideAnnotation(CPoint p) const
{
    const CAnnotation* a = GetAnnotation(p);
    return a != nullptr ? a->GetType() : 0;
}

CAnnotation* CAnnotations::GetAnnotation(CDicomTag const* tag) const
{
    if (tag == nullptr)
        return nullptr;
    for (CAnnotation* a : m_vAnnotations)
    {
        if (a != nullptr && a->IsConnectedWithTag() && a->GetTag() == tag)
            return a;
    }
    return nullptr;
}

CAnnotation* CAnnotations::GetAnnotation(unsigned short group, unsigned short element) const
{
    for (CAnnotation* a : m_vAnnotations)
    {
        // The connection test must stay first, because the tag is dereferenced right after it.
        if (a != nullptr && a->IsConnectedWithTag() && a->GetTag()->GetGroup() == group &&
            a->GetTag()->GetElement() == element)
            return a;
    }
    return nullptr;
}

// Removes every entry with this id and leaves null entries in place. Afterwards the last entry
// left becomes the selected one, even when no entry had the id.
void CAnnotations::DeleteAnnotation(unsigned id)
{
    auto removed = std::stable_partition(m_vAnnotations.begin(), m_vAnnotations.end(),
                                         [id](CAnnotation* a) { return a == nullptr || a->GetID() != id; });
    for (auto it = removed; it != m_vAnnotations.end(); ++it)
        delete *it;
    m_vAnnotations.erase(removed, m_vAnnotations.end());
    if (!m_vAnnotations.empty())
        SelectAnnotation(m_vAnnotations.back());
}

// The edit runs inside a loop over the vector, so it must not add or delete entries. With nothing
// selected it does nothing.
template <typename Edit> void CAnnotations::ForSelected(Edit edit)
{
    for (CAnnotation* a : m_vAnnotations)
    {
        if (a != nullptr && a->IsSelected())
            edit(*a);
    }
}

void CAnnotations::ModifyAnnotation(CAnnotation const* source)
{
    if (source == nullptr)
        return;
    ForSelected([source](CAnnotation& a) { a = *source; });
}

void CAnnotations::ModifyAnnotation(CAnnotation const* source, int width, int height)
{
    if (source == nullptr)
        return;
    ForSelected(
        [source, width, height](CAnnotation& a)
        {
            // The box and polygon are set after the assignment, so that nothing it brings over can
            // replace them.
            a = *source;
            a.SetBoundaryRect(CRect(0, 0, width, height));
            a.CalculateBoundaryPolygon(LabelBand(height));
        });
}

// The values replace the old offset instead of adding to it: passing 5 twice leaves 5, so a drag
// has to pass the total shift.
void CAnnotations::OffsetAnnotation(int x, int y)
{
    ForSelected(
        [x, y](CAnnotation& a)
        {
            a.SetOffsetX(x);
            a.SetOffsetY(y);
        });
}

// The type of the selected annotation is not looked at, so the caller picks the overload that
// suits its number of points.
void CAnnotations::ChangeAnnotationPoints(CPoint p0, CPoint p1)
{
    ForSelected(
        [p0, p1](CAnnotation& a)
        {
            a.SetPoint(0, p0);
            a.SetPoint(1, p1);
        });
}

void CAnnotations::ChangeAnnotationPoints(CPoint p0, CPoint p1, CPoint p2)
{
    ForSelected(
        [p0, p1, p2](CAnnotation& a)
        {
            a.SetPoint(0, p0);
            a.SetPoint(1, p1);
            a.SetPoint(2, p2);
        });
}

// Nothing is measured here: the caller passes the text size that belongs to the new font, and both
// the box and the polygon are rebuilt from it.
void CAnnotations::ChangeAnnotationFontName(char const* name, int width, int height)
{
    ForSelected(
        [name, width, height](CAnnotation& a)
        {
            a.SetFontName(name);
            a.SetBoundaryRect(CRect(0, 0, width, height));
            a.CalculateBoundaryPolygon(LabelBand(height));
        });
}

void CAnnotations::ChangeAnnotationFontSize(int size, int width, int height)
{
    ForSelected(
        [size, width, height](CAnnotation& a)
        {
            a.SetFontSize(size);
            a.SetBoundaryRect(CRect(0, 0, width, height));
            a.CalculateBoundaryPolygon(LabelBand(height));
        });
}

void CAnnotations::ChangeAnnotationColor(_MRGBQUAD colour)
{
    ForSelected([colour](CAnnotation& a) { a.SetColor(colour); });
}
