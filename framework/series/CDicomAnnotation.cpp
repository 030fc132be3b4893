/*
 * Carries out annotation commands on the active frame or on each frame of the range, and tracks
 * which annotation is selected. The public commands pass through ForScope, which calls the
 * per-frame overload; that one measures text where needed and hands the change to the frame's own
 * list. Inserts end in SelectAnnotation, so a new annotation becomes the selected one. The
 * remembered pointer refers to an annotation owned by a frame, which is why deleting has to clear
 * it first.
 */
#include "series/CDicomAnnotation.h"

#include "series/CDicomFrame.h"
#include "ui/common/AnnotationTextExtent.h"
#include "ui/common/NSUserOptions.h"

namespace
{

// Band around arrows for hit tests, in image pixels.
constexpr int kArrowBand = 20;

// Adds a fifth to the text height and cuts off the fraction: 20 gives 24, 11 gives 13.
int LabelBand(int textHeight)
{
    return static_cast<int>(textHeight * 1.2);
}

// Copies a into the fresh annotation, keeping the parent rectangle its list gave it.
void AssignKeepingParent(CAnnotation* created, const CAnnotation& a)
{
    // The assignment overwrites the parent rectangle with that of a, which may belong to an image
    // of another size, so it is saved before and put back after.
    const CRect parent = created->GetParentRect();
    *created = a;
    created->SetParentRect(parent);
}

} // namespace

// Runs apply on the active frame or on each frame from the range's start to its end, both
// included. Frames that are missing are skipped, so apply gets no null. A range whose start lies
// after its end does nothing.
template <typename Apply> void CDicomAnnotation::ForScope(bool toRange, Apply apply)
{
    if (!toRange)
    {
        if (CDicomFrame* frame = GetFrame())
            apply(frame);
        return;
    }
    // The end is asked again after each frame: a command may change the range.
    for (unsigned long i = GetFrameRangeFrom(); i <= GetFrameRangeTo(); ++i)
    {
        if (CDicomFrame* frame = GetFrame(i))
            apply(frame);
        // At the largest index ++i would wrap to 0 and the loop would not end.
        if (i == static_cast<unsigned long>(-1))
            break;
    }
}

// --- queries ---------------------------------------------------------------------------------------

unsigned long CDicomAnnotation::GetAnnotationCount()
{
    // The queries without a frame, or with a frame number, look the frame up and pass it on; the
    // null test sits in the overload that takes the frame pointer.
    return GetAnnotationCount(GetFrame());
}

unsigned long CDicomAnnotation::GetAnnotationCount(unsigned long frame)
{
    return GetAnnotationCount(GetFrame(frame));
}

unsigned long CDicomAnnotation::GetAnnotationCount(CDicomFrame* frame)
{
    return frame != nullptr ? frame->GetAnnotationCount() : 0;
}

CAnnotation* CDicomAnnotation::GetAnnotationByID(int id)
{
    return GetAnnotationByID(GetFrame(), id);
}

CAnnotation* CDicomAnnotation::GetAnnotationByID(unsigned long frame, int id)
{
    return GetAnnotationByID(GetFrame(frame), id);
}

CAnnotation* CDicomAnnotation::GetAnnotationByID(CDicomFrame* frame, int id)
{
    return frame != nullptr ? frame->GetAnnotationByID(id) : nullptr;
}

CAnnotation* CDicomAnnotation::GetAnnotation(int index)
{
    return GetAnnotation(GetFrame(), index);
}

CAnnotation* CDicomAnnotation::GetAnnotation(unsigned long frame, int index)
{
    return GetAnnotation(GetFrame(frame), index);
}

CAnnotation* CDicomAnnotation::GetAnnotation(CDicomFrame* frame, int index)
{
    // A negative index is turned away before the cast, which would make a very large position of
    // it.
    if (frame == nullptr || index < 0)
        return nullptr;
    return frame->GetAnnotation(static_cast<unsigned long>(index));
}

CAnnotation* CDicomAnnotation::GetAnnotation(CPoint p)
{
    return GetAnnotation(GetFrame(), p);
}

CAnnotation* CDicomAnnotation::GetAnnotation(unsigned long frame, CPoint p)
{
    return GetAnnotation(GetFrame(frame), p);
}

CAnnotation* CDicomAnnotation::GetAnnotation(CDicomFrame* frame, CPoint p)
{
    return frame != nullptr ? frame->GetAnnotation(p) : nullptr;
}

CAnnotation* CDicomAnnotation::GetAnnotation(CDicomTag* tag)
{
    return GetAnnotation(GetFrame(), tag);
}

CAnnotation* CDicomAnnotation::GetAnnotation(unsigned long frame, CDicomTag* tag)
{
    return GetAnnotation(GetFrame(frame), tag);
}

CAnnotation* CDicomAnnotation::GetAnnotation(CDicomFrame* frame, CDicomTag* tag)
{
    return frame != nullptr ? frame->GetAnnotation(tag) : nullptr;
}

int CDicomAnnotation::IsInsideAnnotation(CPoint p)
{
    return IsInsideAnnotation(GetFrame(), p);
}

int CDicomAnnotation::IsInsideAnnotation(CDicomFrame* frame, CPoint p)
{
    return frame != nullptr ? frame->IsInsideAnnotation(p) : 0;
}

// --- inserts ---------------------------------------------------------------------------------------

void CDicomAnnotation::InsertTextAnnotation(CAnnotation& a)
{
    // Without an explicit choice the user option decides between the active frame and the range.
    InsertTextAnnotation(a, GetApplyAnnotationsToRange());
}

void CDicomAnnotation::InsertTextAnnotation(CAnnotation& a, bool toRange)
{
    ForScope(toRange, [&](CDicomFrame* frame) { InsertTextAnnotation(frame, a); });
}

// Creates the entry in the frame's list, then copies all of a into it, ID included, which is what
// later ties the copies on several frames together.
void CDicomAnnotation::InsertTextAnnotation(CDicomFrame* frame, CAnnotation& a)
{
    if (frame == nullptr)
        return;
    CAnnotation* text = frame->CreateTextAnnotation(a.GetText());
    if (text == nullptr)
        return;
    AssignKeepingParent(text, a);
    // Measured after the assignment, because the font comes from a, and with this frame's
    // character set, which can differ between frames.
    const CSize extent = GetTextExtent(*text, frame->GetCharacterSet());
    // Only the size of the rectangle carries information here; its corner stays at 0,0.
    text->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
    SelectAnnotation(frame, text);
}

void CDicomAnnotation::InsertArrowAnnotation(CAnnotation& a)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { InsertArrowAnnotation(frame, a); });
}

void CDicomAnnotation::InsertArrowAnnotation(CDicomFrame* frame, CAnnotation& a)
{
    if (frame == nullptr)
        return;
    CAnnotation* arrow = frame->CreateArrowAnnotation(a.GetPoint(0), a.GetPoint(1));
    if (arrow == nullptr)
        return;
    AssignKeepingParent(arrow, a);
    // The assignment brought in a's polygon, so it is computed again for this entry. Arrows use a
    // fixed band, as there is no text to measure.
    arrow->CalculateBoundaryPolygon(kArrowBand);
    SelectAnnotation(frame, arrow);
}

void CDicomAnnotation::InsertDistanceAnnotation(CAnnotation& a)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { InsertDistanceAnnotation(frame, a); });
}

void CDicomAnnotation::InsertDistanceAnnotation(CDicomFrame* frame, CAnnotation& a)
{
    if (frame == nullptr)
        return;
    CAnnotation* distance = frame->CreateDistanceAnnotation(a.GetPoint(0), a.GetPoint(1));
    if (distance == nullptr)
        return;
    AssignKeepingParent(distance, a);
    // The band follows the height of the label: a text 20 pixels high gives a band of 24.
    distance->CalculateBoundaryPolygon(LabelBand(GetTextExtent(*distance, frame->GetCharacterSet()).cy));
    SelectAnnotation(frame, distance);
}

void CDicomAnnotation::InsertAngleAnnotation(CAnnotation& a)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { InsertAngleAnnotation(frame, a); });
}

void CDicomAnnotation::InsertAngleAnnotation(CDicomFrame* frame, CAnnotation& a)
{
    if (frame == nullptr)
        return;
    // Three points define an angle, and its label gets a rectangle like a text, not a polygon like
    // an arrow or a distance.
    CAnnotation* angle = frame->CreateAngleAnnotation(a.GetPoint(0), a.GetPoint(1), a.GetPoint(2));
    if (angle == nullptr)
        return;
    AssignKeepingParent(angle, a);
    const CSize extent = GetTextExtent(*angle, frame->GetCharacterSet());
    angle->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
    SelectAnnotation(frame, angle);
}

// --- edits -----------------------------------------------------------------------------------------

void CDicomAnnotation::ModifyAnnotation(CAnnotation* a)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { ModifyAnnotation(frame, a); });
}

// Measures a again for each frame, since the character set belongs to the frame, and lets the
// frame's list apply the change with that label size.
void CDicomAnnotation::ModifyAnnotation(CDicomFrame* frame, CAnnotation* a)
{
    if (frame == nullptr || a == nullptr)
        return;
    const CSize extent = GetTextExtent(*a, frame->GetCharacterSet());
    frame->ModifyAnnotation(a, extent.cx, extent.cy);
}

void CDicomAnnotation::DeleteAnnotation(unsigned id)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { DeleteAnnotation(frame, id); });
}

void CDicomAnnotation::DeleteAnnotation(CDicomFrame* frame, unsigned id)
{
    if (frame == nullptr)
        return;
    // The selected annotation may be among those deleted; it must not be left dangling.
    for (unsigned long i = 0; m_pSelectedAnnotation != nullptr && i < frame->GetAnnotationCount(); ++i)
    {
        // The pointer comparison comes first, so the ID is read only from an annotation this frame
        // still holds. Doing this after the deletion would read freed memory.
        if (frame->GetAnnotation(i) == m_pSelectedAnnotation && m_pSelectedAnnotation->GetID() == id)
            m_pSelectedAnnotation = nullptr;
    }
    frame->DeleteAnnotation(id);
}

void CDicomAnnotation::ChangeAnnotationFontName(CStringA name)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { ChangeAnnotationFontName(frame, name); });
}

void CDicomAnnotation::ChangeAnnotationFontName(CDicomFrame* frame, CStringA name)
{
    if (frame == nullptr)
        return;
    // Stays 0 by 0 when nothing on the frame is selected.
    CSize extent(0, 0);
    for (unsigned long i = 0; i < frame->GetAnnotationCount(); ++i)
    {
        CAnnotation* a = frame->GetAnnotation(i);
        if (a == nullptr || !a->IsSelected())
            continue;
        // Measured on a copy: the list itself applies the name.
        CAnnotation copy(*a);
        copy.SetFontName(name);
        extent = GetTextExtent(copy, frame->GetCharacterSet());
        // A list keeps at most one annotation selected, so the first hit is enough.
        break;
    }
    frame->ChangeAnnotationFontName(name, extent.cx, extent.cy);
}

void CDicomAnnotation::MoveAnnotation(int x, int y)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { MoveAnnotation(frame, x, y); });
}

void CDicomAnnotation::MoveAnnotation(CDicomFrame* frame, int x, int y)
{
    // The frame's list picks the annotation to act on; this class passes only the distances.
    if (frame != nullptr)
        frame->OffsetAnnotation(x, y);
}

void CDicomAnnotation::ChangeAnnotationPoints(CPoint a, CPoint b)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { ChangeAnnotationPoints(frame, a, b); });
}

void CDicomAnnotation::ChangeAnnotationPoints(CDicomFrame* frame, CPoint a, CPoint b)
{
    if (frame != nullptr)
        frame->ChangeAnnotationPoints(a, b);
}

void CDicomAnnotation::ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c)
{
    ForScope(GetApplyAnnotationsToRange(), [&](CDicomFrame* frame) { ChangeAnnotationPoints(frame, a, b, c); });
}

void CDicomAnnotation::ChangeAnnotationPoints(CDicomFrame* frame, CPoint a, CPoint b, CPoint c)
{
    if (frame != nullptr)
        frame->ChangeAnnotationPoints(a, b, c);
}

// --- selection -------------------------------------------------------------------------------------

void CDicomAnnotation::SelectAnnotation(CDicomFrame* frame, CAnnotation* a)
{
    if (frame != nullptr)
    {
        // Exactly the entry that is a gets selected and the others on the frame are cleared. With
        // a null, this clears the whole frame.
        for (unsigned long i = 0; i < frame->GetAnnotationCount(); ++i)
        {
            if (CAnnotation* entry = frame->GetAnnotation(i))
                entry->SetSelected(entry == a);
        }
    }
    // The pass above has set the flag if a belongs to the frame. With a null, the other frames of
    // the range keep their selection.
    if (a != nullptr && a->IsSelected())
    {
        for (unsigned long i = GetFrameRangeFrom(); i <= GetFrameRangeTo(); ++i)
        {
            CDicomFrame* other = GetFrame(i);
            for (unsigned long k = 0; other != nullptr && k < other->GetAnnotationCount(); ++k)
            {
                CAnnotation* b = other->GetAnnotation(k);
                if (b == nullptr || b == a)
                    continue;
                // With the option off this stays false, so the rest of the range is deselected.
                // With it on, selecting ID 7 on frame 3 also selects the untied annotations with
                // ID 7 on the other frames of the range.
                bool selected = false;
                if (GetApplyAnnotationsToRange())
                {
                    // Copies tied to a data element are found by it, the others by their ID.
                    if (b->GetTag() != nullptr)
                        selected = b->GetTag() == a->GetTag();
                    else
                        selected = b->GetID() == a->GetID();
                }
                b->SetSelected(selected);
            }
            if (i == static_cast<unsigned long>(-1))
                break;
        }
    }
    m_pSelectedAnnotation = a;
}

void CDicomAnnotation::SetAnnotationType(_MANNOTATION::TYPE type)
{
    CAnnotation* remembered = nullptr;
    for (unsigned long i = GetFrameRangeFrom(); i <= GetFrameRangeTo(); ++i)
    {
        if (CDicomFrame* frame = GetFrame(i))
        {
            // Clears each frame of the range and picks its first annotation of the type, in list
            // order. The pick on the active frame is remembered for the final call.
            CAnnotation* first = nullptr;
            for (unsigned long k = 0; k < frame->GetAnnotationCount(); ++k)
            {
                CAnnotation* entry = frame->GetAnnotation(k);
                if (entry == nullptr)
                    continue;
                entry->SetSelected(false);
                if (first == nullptr && entry->GetType() == type)
                    first = entry;
            }
            if (first != nullptr)
                first->SetSelected(true);
            if (static_cast<long long>(i) == GetActiveFrame())
                remembered = first;
        }
        if (i == static_cast<unsigned long>(-1))
            break;
    }
    // If the active frame has no such annotation, or lies outside the range, remembered is null
    // and the call clears both the active frame's selection and the remembered pointer.
    SelectAnnotation(GetFrame(), remembered);
}
