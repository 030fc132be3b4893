#pragma once

// Annotations and measurements stored inside a DICOM file: a private sequence of group 3711
// marked "KORVALINT", one item per frame of the file in a sequence of group 3713, and in each
// frame item one sequence per kind of shape in group 3715. Every data set that holds them names
// the private creator "KORVALINT ANNOTATIONS" at (gggg,0010) and keeps them in its block
// (gggg,10xx); files written before the blocks, with the elements at (gggg,00xx), read back too.
// Values keep their 16-bit format, so files written by other installations read back.

#include "core/CStringA.h"
#include "core/Geometry.h"

#include <functional>
#include <vector>

class CAnnotations;
class CCobbAngles;
class CDicomHeader;
class CDicomTag;
class CPolylines;
class CRoi;

class CAnnotationStorage
{
public:
    // What a frame keeps that the storage reads into. createRoi measures and appends a ROI
    // given by its bounding rectangle (the frame's CreateRoi(CRect, CPoint, bool)); it may be
    // empty, and then stored ROIs are passed over.
    struct Target
    {
        CAnnotations& annotations;
        CPolylines& polylines;
        CCobbAngles& cobbAngles;
        std::function<void(CRect rect, CPoint offset, bool rectangle)> createRoi;
    };

    // Element writers: each answers a new sequence the caller owns; a frame without shapes of
    // the kind gives an empty sequence. charset is the character set of the text bytes, so a
    // long text is cut at a character boundary.
    static CDicomTag* GetTextSequence(const CAnnotations& annotations, const CStringA& charset);
    static CDicomTag* GetArrowSequence(const CAnnotations& annotations);
    static CDicomTag* GetDistanceSequence(const CAnnotations& annotations);
    static CDicomTag* GetAngleSequence(const CAnnotations& annotations);
    static CDicomTag* GetROISequence(const std::vector<CRoi>& rois);
    static CDicomTag* GetPolylineSequence(const CPolylines& polylines);
    static CDicomTag* GetCobbAngleSequence(const CCobbAngles& cobbAngles);

    // One frame item (FFFE,E000): Referenced Frame Number (0008,1160) = index among the frames
    // of the file, the private creator of group 3715, then the seven sequences. The caller owns it.
    static CDicomTag* CreateFrameItem(unsigned index, const CAnnotations& annotations, const std::vector<CRoi>& rois,
                                      const CPolylines& polylines, const CCobbAngles& cobbAngles,
                                      const CStringA& charset);

    // Replaces the stored sequence of the header (either layout) by the marker item holding the
    // frame items, in order; the items stay the caller's. False when the sequence could not be
    // stored.
    static bool SetAnnotationSequence(CDicomHeader& header, const std::vector<CDicomTag*>& frameItems);
    // Removes the stored sequence (either layout) and its private creator; true when there was one.
    static bool RemoveAnnotationSequence(CDicomHeader& header);

    // Restores the shapes stored for frame frameNumber of the file into the target. False when
    // nothing was restored for the frame (no marker, frame missing or not confirmed by its
    // number, a sequence of the wrong form); bad shape items are skipped one by one.
    static bool ReadAnnotations(CDicomHeader& header, unsigned long frameNumber, Target& target);
    // Whether the file stores a sequence ReadAnnotations would look into (false: it restores
    // nothing for any frame).
    static bool HasAnnotationSequence(CDicomHeader& header);

    // Limits of what is written and read back; more is refused, so that a hostile file cannot
    // make the reader build millions of shapes.
    static constexpr unsigned long kMaxShapeItems = 4096;
    static constexpr unsigned long kMaxPolylineVertices = 4096;
    static constexpr unsigned long kMaxCobbAngleLines = 64;
    static constexpr unsigned kMaxTextBytes = 255;

    // The text cut to at most kMaxTextBytes bytes, never inside a character of the charset.
    static CStringA CutText(const char* text, const CStringA& charset);
};
