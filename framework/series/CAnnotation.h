/*
 * Holds one drawn annotation as a plain record of type, place, points, text, font and colour, with
 * a class on top that manages the record's memory and adds an identifier and a US region. The
 * inline setters store one field and recompute nothing, so whoever creates or changes an
 * annotation also sets its boundary, as the storage's reader does. The static helpers work on bare
 * points and need no annotation.
 */
#pragma once

// A text, arrow, distance or angle drawn on a frame, and geometry helpers that the viewer and
// the measurement shapes both use.

#include "core/Geometry.h"

#include <cstdint>

class CDicomTag;

// The colour of an annotation: as a little-endian 32-bit value it reads B | G << 8 | R << 16.
struct _MRGBQUAD
{
    // The field order is the byte order of the packed value: pure red is 0x00FF0000 here, but
    // 0x000000FF in an option colour and in the stored form, so conversions swap the outer bytes.
    unsigned char rgbBlue;
    unsigned char rgbGreen;
    unsigned char rgbRed;
    unsigned char rgbReserved;

    uint32_t ToUInt() const;
    // The storage relies on this undoing ToUInt, since a colour is written through one and read
    // back through the other.
    static _MRGBQUAD FromUInt(uint32_t value);
    // From an option colour packed R | G << 8 | B << 16.
    static _MRGBQUAD FromOptionColor(unsigned int packed);
};

// The plain annotation record. Blocks are malloc'ed and owned by the record's owner.
struct _MANNOTATION
{
    // The storage writes one sequence per value, so a new type is not saved until it has a
    // sequence and a reader there.
    enum TYPE : int32_t
    {
        TEXT = 1,
        ARROW = 2,
        DISTANCE = 3,
        ANGLE = 4
    };
    // Stored and copied, never interpreted.
    enum ALIGNMENT : int32_t
    {
        ALIGN_NONE = 0
    };

    // The font of an annotation's text. The option store has a font record of its own, so this
    // one lives inside the annotation record. Copied as one block.
    struct _MFONT
    {
        // Held in place, not through a pointer, so the block copy takes the name along. There is
        // room for 255 bytes and the terminator.
        char szName[256];
        int32_t nSize;
        bool bItalics;
        bool bUnderline;
        double dAngle;
        int32_t nWeight; // 400 normal, 800 bold; above 400 counts as bold
    };

    TYPE m_nType;
    ALIGNMENT m_nAlignment;
    CDicomTag* m_lpTag; // borrowed
    // Counts only together with m_lpTag: IsConnectedWithTag needs both the flag and a tag that is
    // not null.
    bool m_bConnected;
    CRect m_rcParent;
    // For texts and angles the storage's reader sets this to the text extent at the origin; arrows
    // and distances get m_ptPolygon instead.
    CRect m_rcBoundary;
    uint32_t m_nImageWidth;
    CPoint m_ptPolygon[4];
    // Signed, and saved in 16 bits: the storage clamps both offsets to -32768..32767.
    int32_t m_nOffsetX;
    int32_t m_nOffsetY;
    bool m_bSelected;
    _MRGBQUAD m_rgbColor;
    _MFONT* m_lpFont;
    // The storage asks for point 0 of a text, points 0 and 1 of an arrow or a distance and points
    // 0 to 2 of an angle.
    _POINT* m_lpPoint;
    int32_t m_nPointCount;
    // May be null; the storage leaves out a text annotation without text.
    char* m_szText;
    int32_t m_nLineWidth;
};

// The record points to malloc'ed blocks, so a memberwise copy would give one block two owners.
// Hence the copy constructors and assignments of its own.
class CAnnotation : public _MANNOTATION
{
public:
    explicit CAnnotation(_MANNOTATION::TYPE type);
    CAnnotation(CAnnotation const& source);
    explicit CAnnotation(CAnnotation* source);
    explicit CAnnotation(CDicomTag* tag);
    ~CAnnotation();

    CAnnotation& operator=(_MANNOTATION const& source);
    CAnnotation& operator=(CAnnotation const& source);

    void EraseAnnotation();
    void DeleteMFont();
    void DeleteMPoint();
    void DeleteText();
    void CreateText(char const* text, _MFONT* font);
    void SetFont(char const* name, bool italics, bool underline, double angle, int size, _MRGBQUAD colour, int weight);

    unsigned GetID() const { return m_nID; }
    void SetID(unsigned id) { m_nID = id; }
    TYPE GetType() const { return m_nType; }
    void SetType(TYPE type) { m_nType = type; }
    ALIGNMENT GetAlignment() const { return m_nAlignment; }
    void SetAlignment(ALIGNMENT alignment) { m_nAlignment = alignment; }
    CDicomTag* GetTag() const { return m_lpTag; }
    void SetTag(CDicomTag* tag);
    bool SetConnectedWithTag(bool connected);
    bool IsConnectedWithTag() const { return m_bConnected && m_lpTag != nullptr; }
    CRect GetParentRect() const { return m_rcParent; }
    void SetParentRect(CRect const& rect) { m_rcParent = rect; }
    CRect GetBoundaryRect() const { return m_rcBoundary; }
    void SetBoundaryRect(CRect const& rect) { m_rcBoundary = rect; }
    void GetBoundaryPolygon(CPoint* polygon) const;
    void GetBoundaryPolygon(CPoint& p0, CPoint& p1, CPoint& p2, CPoint& p3) const;
    void SetBoundaryPolygon(CPoint const* polygon);
    void SetBoundaryPolygon(CPoint p0, CPoint p1, CPoint p2, CPoint p3);
    unsigned GetImageWidth() const { return m_nImageWidth; }
    void SetImageWidth(unsigned width) { m_nImageWidth = width; }
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }
    int GetOffsetX() const { return m_nOffsetX; }
    void SetOffsetX(int x) { m_nOffsetX = x; }
    int GetOffsetY() const { return m_nOffsetY; }
    void SetOffsetY(int y) { m_nOffsetY = y; }
    _MRGBQUAD GetColor() const { return m_rgbColor; }
    void SetColor(_MRGBQUAD colour) { m_rgbColor = colour; }
    // Text and lines share one colour, so this sets the same field as SetColor.
    void SetFontColor(_MRGBQUAD colour) { m_rgbColor = colour; }
    int GetLineWidth() const { return m_nLineWidth; }
    void SetLineWidth(int width) { m_nLineWidth = width; }
    // The cast loses nothing set through SetUSRegion, which takes an unsigned long as well.
    unsigned long GetUSRegion() const { return static_cast<unsigned long>(m_nUSRegion); }
    void SetUSRegion(unsigned long region) { m_nUSRegion = region; }
    char const* GetText() const { return m_szText; }
    bool SetText(char const* text);
    int GetPointCount() const { return m_nPointCount; }
    CPoint GetPoint(int i) const;
    void SetPoint(int i, int x, int y);
    void SetPoint(int i, _POINT p);

    // The annotation's own block, not a copy: a change made through it changes the annotation.
    _MFONT* GetFont() const { return m_lpFont; }
    char const* GetFontName() const;
    void SetFontName(char const* name);
    int GetFontSize() const;
    void SetFontSize(int size);
    bool GetBold() const;
    void SetBold(bool bold);
    int GetFontWeight() const;
    void SetFontWeight(int weight);
    bool GetItalics() const;
    void SetItalics(bool italics);
    bool GetUnderline() const;
    void SetUnderline(bool underline);
    double GetFontAngle() const;
    void SetFontAngle(double angle);

    bool OffsetAnnotation(int dx, int dy);
    bool CalculateBoundaryPolygon(int width);
    bool IsInternalPoint(CPoint p) const;

    static double CalculateDistance(CPoint a, CPoint b);
    static double CalculateDistance(int x1, int y1, int x2, int y2);
    static double CalculateDistance(CPoint a, CPoint b, double sx, double sy);
    static double CalculateDistance(int x1, int y1, int x2, int y2, double sx, double sy);
    static double CalculateAngle(CPoint a, CPoint b);
    static double CalculateAngle(int x1, int y1, int x2, int y2);
    static double CalculateAngle(CPoint a, CPoint b, CPoint c);
    static bool CalculateBoundaryPolygon(CPoint a, CPoint b, int width, CPoint* out);
    static bool PointInsidePolygon(CPoint p, CPoint const* polygon);

private:
    void ZeroFields();
    void CopyRecord(_MANNOTATION const& source);

    // This and the region lie outside the record, so a plain _MANNOTATION has no value to give for
    // them.
    uint32_t m_nID = 0;
    uint64_t m_nUSRegion = 0;
};
