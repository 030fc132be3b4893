#pragma once

// The slices of a volume as the reformatting code takes them (CDicomSeries::PrepareReformatStack).

#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <memory>
#include <vector>

class CDicomFile;
class CFrameArena;

// The slices of one volume that make its planes, in plane order, and where they lie.
struct ReformatStack
{
    std::vector<MCImage*> images;
    std::vector<std::unique_ptr<MCImage>> owned; // slices made on the common grid
    CDicomFile* source = nullptr;                // the planes' data sets derive from it
    int orientation = 3;
    double cosines[6] = {0, 0, 0, 0, 0, 0};
    double first[3] = {0, 0, 0}, last[3] = {0, 0, 0}; // first pixel of the first and the last slice
    double columnStep = 1, rowStep = 1;               // between the images' columns and rows
    double thickness = 0;                             // between neighbouring slices
    bool bThickness = false;
    bool inverted = false;
    int minimum = 0, maximum = 0;
    bool window = false;
    int center = 0;
    unsigned width = 0;
    bool asItStands = false; // the volume's own frames, in the series' order
    bool rescaled = false;   // the slices were brought to this one scale, which the planes carry
    double slope = 1, intercept = 0;
    // One mapping for the plane images of both directions, made with the first; closed with
    // the stack, it goes once the last of its planes is freed.
    std::shared_ptr<CFrameArena> planes;
};

// The images of a derived series' planes that are made when they are needed rather than all at
// once: the one a frame asks for, or a round of the others (blocks of planes on the pool).
class CWaitingPlanes : public CDeferredImages
{
public:
    // Makes a round of the planes not made yet, those nearest plane near first: at most
    // planes of them, or with whole a block on each core; they wait here until their frames take
    // them. False when none was left to make.
    virtual bool MakeRound(size_t near, bool whole, size_t planes) = 0;
    // Plane index is made and waits for its frame.
    virtual bool IsMade(size_t index) = 0;
    // How many planes have been made so far, taken or not.
    virtual unsigned long Made() = 0;
    // The most planes one round made.
    virtual unsigned long LargestRound() = 0;
};
