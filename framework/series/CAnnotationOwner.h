/*
 * Lets a shape class inherit an annotation list instead of writing the same calls again. Each
 * operation passes its arguments unchanged to the list's member of the same name and returns what
 * that returns, so the rules for null, unknown identifiers or bad indexes are those of
 * CAnnotations. The lookups are const but give out modifiable annotations.
 */
#pragma once

// An annotation list owned by a shape (a line, a panoramic curve) and the list's operations
// offered on the shape itself. A copy of the shape starts with an empty list and assigning
// keeps the target's own: annotations belong to the shape they were placed on.

#include "series/CAnnotations.h"

class CAnnotationOwner
{
public:
    // Has to be asked for, because declaring a copy constructor suppresses the implicit default
    // one.
    CAnnotationOwner() = default;
    // The list is default-constructed because no initialiser names it. As no move is declared,
    // moving a shape, for instance when a std::vector grows, also comes through here and gives an
    // empty list.
    CAnnotationOwner(const CAnnotationOwner&) {}
    // A shape with two annotations still has its own two after being assigned one with three. A
    // derived shape's defaulted assignment calls this and copies its remaining members as usual.
    CAnnotationOwner& operator=(const CAnnotationOwner&) { return *this; }

    // The list itself, not a copy; the reference is good only as long as the shape lives.
    CAnnotations& GetAnnotations() { return m_clAnnotations; }
    CAnnotation* CreateTextAnnotation(char const* text) { return m_clAnnotations.CreateTextAnnotation(text); }
    CAnnotation* CreateArrowAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateArrowAnnotation(a, b); }
    CAnnotation* CreateDistanceAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateDistanceAnnotation(a, b); }
    CAnnotation* CreateAngleAnnotation(CPoint a, CPoint b, CPoint c)
    {
        return m_clAnnotations.CreateAngleAnnotation(a, b, c);
    }
    CAnnotation* InsertAnnotation(CAnnotation* a) { return m_clAnnotations.InsertAnnotation(a); }
    CAnnotation* InsertTextAnnotation(CAnnotation& a, CStringA charset)
    {
        return m_clAnnotations.InsertTextAnnotation(a, charset);
    }
    CAnnotation* InsertArrowAnnotation(CAnnotation& a) { return m_clAnnotations.InsertArrowAnnotation(a); }
    CAnnotation* InsertDistanceAnnotation(CAnnotation& a) { return m_clAnnotations.InsertDistanceAnnotation(a); }
    CAnnotation* InsertAngleAnnotation(CAnnotation& a) { return m_clAnnotations.InsertAngleAnnotation(a); }
    unsigned long GetAnnotationCount() const { return m_clAnnotations.GetAnnotationCount(); }
    CAnnotation* GetAnnotationByID(unsigned id) const { return m_clAnnotations.GetAnnotationByID(id); }
    CAnnotation* GetAnnotation(unsigned long index) const { return m_clAnnotations.GetAnnotation(index); }
    CAnnotation* GetAnnotation(CPoint p) const { return m_clAnnotations.GetAnnotation(p); }
    CAnnotation* GetAnnotation(CDicomTag const* tag) const { return m_clAnnotations.GetAnnotation(tag); }
    CAnnotation* GetAnnotation(unsigned short group, unsigned short element) const
    {
        return m_clAnnotations.GetAnnotation(group, element);
    }
    int IsInsideAnnotation(CPoint p) const { return m_clAnnotations.IsInsideAnnotation(p); }
    void DeleteAnnotation(unsigned id) { m_clAnnotations.DeleteAnnotation(id); }
    void DeleteAllAnnotations() { m_clAnnotations.DeleteAllAnnotations(); }
    void ModifyAnnotation(CAnnotation const* a) { m_clAnnotations.ModifyAnnotation(a); }
    void ModifyAnnotation(CAnnotation const* a, int width, int height)
    {
        m_clAnnotations.ModifyAnnotation(a, width, height);
    }
    void OffsetAnnotation(int x, int y) { m_clAnnotations.OffsetAnnotation(x, y); }
    void ChangeAnnotationPoints(CPoint a, CPoint b) { m_clAnnotations.ChangeAnnotationPoints(a, b); }
    void ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c) { m_clAnnotations.ChangeAnnotationPoints(a, b, c); }
    void ChangeAnnotationFontName(char const* name, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontName(name, width, height);
    }
    void ChangeAnnotationFontSize(int size, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontSize(size, width, height);
    }
    void ChangeAnnotationColor(_MRGBQUAD colour) { m_clAnnotations.ChangeAnnotationColor(colour); }
    void SelectAnnotation(CAnnotation const* a) { m_clAnnotations.SelectAnnotation(a); }

protected:
    // Protected and not virtual: a shape cannot be deleted through a pointer to this base, which
    // would skip the shape's own destructor.
    ~CAnnotationOwner() = default;

    CAnnotations m_clAnnotations;
};
