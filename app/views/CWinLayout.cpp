/*
 * Divides a view rectangle into tiles and works out, for each tile, which image pixels are visible
 * and where they land in the view. CMode owns the tiles: choosing a layout rebuilds them, and
 * CalculateTileRects then places them and has them recompute their rectangles. CTile handles both
 * axes through one helper, which centres an image smaller than its area and crops a larger one
 * around its middle. Setting image or ruler sizes only stores them, so a fit, a scale change or a
 * new placement must follow before the rectangles are read.
 */
#include "CWinLayout.h"

#include "core/Assert.h"

#include <algorithm>
#include <cmath>

namespace
{
// trunc(extent * 1000 / pixels) / 1000: three decimals, never rounded up, so a fitted image
// never spills over its area.
double FitFactor(int nExtent, unsigned int nPixels)
{
    // nPixels must not be zero; the callers test for an empty image first. An extent of 500 over
    // 768 pixels gives 651.04, cut to 0.651, and 768 * 0.651 is 499.97, still inside 500.
    return std::trunc(static_cast<double>(nExtent) * 1000.0 / nPixels) / 1000.0;
}

// One axis of CTile::CalculateRects: the view span [destLow, destHigh] and the image span
// [srcLow, srcHigh] (inclusive) for an area [areaLow, areaHigh] and an image of nPixels.
void CalculateAxis(int areaLow, int areaHigh, unsigned int nPixels, double dScale, int& destLow, int& destHigh,
                   int& srcLow, int& srcHigh)
{
    const int nArea = areaHigh - areaLow;
    // Adding 0.5 before the cut rounds to the nearest pixel: 101 pixels at 0.5 give 51.
    const int nDrawn = static_cast<int>(std::trunc(nPixels * dScale + 0.5));
    const int nCount = static_cast<int>(nPixels);
    if (nArea <= nDrawn)
    {
        destLow = areaLow;
        destHigh = areaLow + nArea;
        // For an area 0 to 99 and 200 pixels at scale 1, 99 pixels are visible, so the source runs
        // from (200 - 99) / 2 = 50 to 148. A scale of zero or less cannot be divided by and counts
        // the whole image as visible.
        const int nVisible = dScale > 0 ? static_cast<int>(std::trunc(nArea / dScale + 0.5)) : nCount;
        srcLow = nVisible < nCount ? (nCount - nVisible) / 2 : 0;
        srcHigh = srcLow + nVisible - 1;
    }
    else
    {
        // The spare room is halved: 50 pixels at scale 1 in an area 0 to 99 leave 49, so the image
        // starts at 24 and ends at 74, with its whole span as the source.
        destLow = areaLow + (nArea - nDrawn) / 2;
        destHigh = destLow + nDrawn;
        srcLow = 0;
        srcHigh = nCount - 1;
    }
}

} // namespace

void CTile::SetScale(double dScale)
{
    m_dScaleX = m_dScaleY = dScale;
    // The source span is derived afresh, so a visible part chosen earlier through SetSourceRect is
    // lost.
    CalculateRects(dScale, dScale);
}

double CTile::GetScale() const
{
    return std::min(m_dScaleX, m_dScaleY);
}

// The scales passed in are used but not stored. Callers assign m_dScaleX and m_dScaleY first,
// because GetScale and the image origins read the members.
void CTile::CalculateRects(double dScaleX, double dScaleY)
{
    const CRect& A = m_rcImageArea;
    if (m_nImageColumns == 0 || m_nImageRows == 0)
    {
        // Without an image both rectangles equal the area, which avoids an empty source span
        // ending at -1.
        m_rcDest = A;
        m_rcSource = A;
        return;
    }
    CalculateAxis(A.left, A.right, m_nImageColumns, dScaleX, m_rcDest.left, m_rcDest.right, m_rcSource.left,
                  m_rcSource.right);
    CalculateAxis(A.top, A.bottom, m_nImageRows, dScaleY, m_rcDest.top, m_rcDest.bottom, m_rcSource.top,
                  m_rcSource.bottom);
}

void CTile::FitScale()
{
    if (m_nImageColumns == 0 || m_nImageRows == 0)
        m_dScaleX = m_dScaleY = 1.0;
    else
    {
        // The area edges are inclusive, hence the + 1: an area 0 to 511 holds 512 pixels, so 512
        // columns fit at exactly 1.0. The cap of 1.0 below keeps small images from being enlarged.
        const double fx = FitFactor(m_rcImageArea.right - m_rcImageArea.left + 1, m_nImageColumns);
        const double fy = FitFactor(m_rcImageArea.bottom - m_rcImageArea.top + 1, m_nImageRows);
        m_dScaleX = m_dScaleY = std::min({fx, fy, 1.0});
    }
    CalculateRects(m_dScaleX, m_dScaleY);
}

void CTile::SetImageDimensions(unsigned int nColumns, unsigned int nRows)
{
    m_nImageColumns = nColumns;
    m_nImageRows = nRows;
}

void CTile::GetImageDimensions(unsigned int& nColumns, unsigned int& nRows) const
{
    nColumns = m_nImageColumns;
    nRows = m_nImageRows;
}

double CTile::GetImageOriginX() const
{
    // The result may lie outside the tile: with a destination left of 10, a source left of 50 and
    // scale 2, column 0 is centred at 10 + 2 * -49.5 = -89.
    return m_rcDest.left + GetScale() * (0.5 - m_rcSource.left);
}

double CTile::GetImageOriginY() const
{
    // Source rows count from the bottom; the drawing starts at the row at the top edge.
    const int nFirstRow = static_cast<int>(m_nImageRows) - 1 - m_rcSource.bottom;
    // With 200 rows and a source bottom of 148 the first drawn row is 51, so at scale 1 row 0 is
    // centred 50.5 pixels above the destination's top.
    return m_rcDest.top + GetScale() * (0.5 - nFirstRow);
}

CMode::~CMode()
{
    DeleteTiles();
}

void CMode::DeleteTiles()
{
    for (CTile* pTile : m_vTile)
        delete pTile;
    // CreateTiles appends to this vector, and a later DeleteTiles would free the same tiles twice
    // if the old pointers stayed.
    m_vTile.clear();
}

void CMode::SetLayout(unsigned int nRows, unsigned int nColumns, unsigned int nFirstTileSize)
{
    // Rows and columns become divisors in CalculateTileRects, so neither may be zero.
    ASSERT(nRows && nColumns && nFirstTileSize);
    m_nRows = nRows;
    m_nColumns = nColumns;
    m_nFirstTileSize = nFirstTileSize;
    // Has to be reset before CreateTiles, which looks at the special layout before the grid.
    m_nSpecialLayout = 0;
    CreateTiles();
}

void CMode::SetSpecialLayout(unsigned int nLayout)
{
    ASSERT(nLayout);
    m_nSpecialLayout = nLayout;
    // GetLayout now reports zeros, and the grid loops in CreateTiles make nothing, so a layout
    // number other than 1 or 2 ends with no tiles.
    m_nRows = m_nColumns = m_nFirstTileSize = 0;
    CreateTiles();
}

void CMode::GetLayout(unsigned int& nRows, unsigned int& nColumns, unsigned int& nFirstTileSize) const
{
    nRows = m_nRows;
    nColumns = m_nColumns;
    nFirstTileSize = m_nFirstTileSize;
}

void CMode::CreateTiles()
{
    DeleteTiles();
    if (m_nSpecialLayout == 1 || m_nSpecialLayout == 2)
    {
        for (int i = 0; i < (m_nSpecialLayout == 1 ? 3 : 4); ++i)
            m_vTile.push_back(new CTile);
    }
    else
    {
        // The first tile covers a square of m_nFirstTileSize cells per side, and the other cells
        // of that square get no tile. A 3 x 3 grid with a first size of 2 has 9 - 3 = 6 tiles.
        for (unsigned int r = 0; r < m_nRows; ++r)
            for (unsigned int c = 0; c < m_nColumns; ++c)
                if ((r == 0 && c == 0) || c >= m_nFirstTileSize || r >= m_nFirstTileSize)
                    m_vTile.push_back(new CTile);
    }
    // New tiles have no image dimensions yet, so this fit leaves them at scale 1.0. Set the
    // dimensions and lay out again to get a real fit.
    CalculateTileRects(true);
}

void CMode::SetModeRect(const CRect& rect, bool bFit)
{
    m_rcModeRect = rect;
    CalculateTileRects(bFit);
}

void CMode::PlaceTile(CTile* pTile, CRect rect)
{
    rect.DeflateRect(2, 2);
    pTile->m_rcTile = rect;
    pTile->m_rcImageArea = rect;
    // The ruler bands are taken from the left and top only; the tile rectangle itself keeps them.
    pTile->m_rcImageArea.left += static_cast<int>(m_nRulerDx);
    pTile->m_rcImageArea.top += static_cast<int>(m_nRulerDy);
}

void CMode::CalculateTileRects(bool bFit)
{
    CRect base = m_rcModeRect;
    base.DeflateRect(2, 2);
    const int W = base.Width();
    const int H = base.Height();
    const size_t nTiles = m_vTile.size();

    if (m_nSpecialLayout == 2 && nTiles == 4)
    {
        const int h60 = H * 60 / 100;
        const int t = W / 3;
        PlaceTile(m_vTile[0], CRect(base.left, base.top, base.left + t, base.top + h60));
        // Starts one past the inset right edge of tile 0, so tile 0 must be placed first; tile 3
        // depends on tile 1 in the same way. Tile 2 is the strip along the bottom and tile 3 the
        // top right.
        PlaceTile(m_vTile[1], CRect(m_vTile[0]->m_rcTile.right + 1, base.top, base.left + 2 * t, base.top + h60));
        PlaceTile(m_vTile[2], CRect(base.left, base.top + h60, base.right, base.bottom));
        PlaceTile(m_vTile[3], CRect(m_vTile[1]->m_rcTile.right + 1, base.top, base.right, base.top + h60));
    }
    else if (m_nSpecialLayout == 1 && nTiles == 3)
    {
        const int w60 = W * 60 / 100;
        const int h60 = H * 60 / 100;
        PlaceTile(m_vTile[0], CRect(base.left, base.top, base.left + w60, base.top + h60));
        PlaceTile(m_vTile[1], CRect(base.left + w60, base.top, base.right, base.top + h60));
        PlaceTile(m_vTile[2], CRect(base.left, base.top + h60, base.right, base.bottom));
    }
    else if (m_nSpecialLayout != 0)
        return;
    else
    {
        // A negative extent (an area smaller than its margins) counts as too small as well.
        if (H < 0 || W < 0 || static_cast<unsigned int>(H) < m_nRows || static_cast<unsigned int>(W) < m_nColumns)
            return;
        const int cw = static_cast<int>(static_cast<unsigned int>(W) / m_nColumns);
        const int rh = static_cast<int>(static_cast<unsigned int>(H) / m_nRows);
        // These two shapes are split in halves instead of cells: at a width of 300 the large tile
        // gets 150, where two of three columns would give it 200.
        const bool bThreeWide = m_nRows == 2 && m_nColumns == 3 && m_nFirstTileSize == 2 && nTiles == 3;
        const bool bThreeHigh = m_nRows == 3 && m_nColumns == 2 && m_nFirstTileSize == 2 && nTiles == 3;
        if (bThreeWide)
        {
            PlaceTile(m_vTile[0], CRect(base.left, base.top, base.left + W / 2, base.bottom));
            PlaceTile(m_vTile[1], CRect(base.left + W / 2, base.top, base.right, base.top + H / 2));
            PlaceTile(m_vTile[2], CRect(base.left + W / 2, base.top + H / 2, base.right, base.bottom));
        }
        else if (bThreeHigh)
        {
            PlaceTile(m_vTile[0], CRect(base.left, base.top, base.right, base.top + H / 2));
            PlaceTile(m_vTile[1], CRect(base.left, base.top + H / 2, base.left + W / 2, base.bottom));
            PlaceTile(m_vTile[2], CRect(base.left + W / 2, base.top + H / 2, base.right, base.bottom));
        }
        else
        {
            const int first = static_cast<int>(m_nFirstTileSize);
            // Advances only for cells that own a tile, so the walk and the skip test must match
            // those in CreateTiles.
            size_t nIndex = 0;
            for (unsigned int r = 0; r < m_nRows; ++r)
                for (unsigned int c = 0; c < m_nColumns; ++c)
                {
                    const bool bFirst = r == 0 && c == 0;
                    if (!bFirst && c < m_nFirstTileSize && r < m_nFirstTileSize)
                        continue;
                    if (nIndex >= nTiles)
                        continue;
                    CTile* pTile = m_vTile[nIndex++];
                    if (pTile == nullptr)
                        continue;
                    CRect rect;
                    if (bFirst)
                        rect = CRect(base.left, base.top, base.left + first * cw, base.top + first * rh);
                    else
                    {
                        rect.left = base.left + static_cast<int>(c) * cw;
                        rect.right = rect.left + cw;
                        rect.top = base.top + static_cast<int>(r) * rh;
                        rect.bottom = rect.top + rh;
                    }
                    // The last column and row absorb what the integer division dropped: a width of
                    // 100 in 3 columns gives cells of 33, and the last one runs from 66 to 100.
                    if ((bFirst ? m_nFirstTileSize - 1 : c) == m_nColumns - 1)
                        rect.right = base.right;
                    if ((bFirst ? m_nFirstTileSize - 1 : r) == m_nRows - 1)
                        rect.bottom = base.bottom;
                    PlaceTile(pTile, rect);
                }
        }
    }

    for (CTile* pTile : m_vTile)
    {
        if (bFit)
        {
            if (pTile->m_nImageColumns == 0 || pTile->m_nImageRows == 0)
                pTile->m_dScaleX = pTile->m_dScaleY = 1.0;
            else
            {
                const CRect& T = pTile->m_rcTile;
                const double fx = FitFactor(T.right - T.left + 1, pTile->m_nImageColumns);
                const double fy = FitFactor(T.bottom - T.top + 1, pTile->m_nImageRows);
                pTile->m_dScaleX = pTile->m_dScaleY = std::min({fx, fy, 1.0});
            }
        }
        else
            pTile->m_dScaleX = pTile->m_dScaleY = pTile->GetScale();
        // Without a fit the scale stays, but the rectangles follow the new image area.
        pTile->CalculateRects(pTile->m_dScaleX, pTile->m_dScaleY);
    }
}

CTile* CMode::GetTile(unsigned int nIndex) const
{
    // The tile stays owned by CMode, and the pointer dies with the next change of layout.
    return nIndex < m_vTile.size() ? m_vTile[nIndex] : nullptr;
}

void CMode::SetTileImageDimensions(unsigned int nIndex, unsigned int nColumns, unsigned int nRows)
{
    if (CTile* pTile = GetTile(nIndex))
        pTile->SetImageDimensions(nColumns, nRows);
}

void CMode::SetRulerSize(unsigned int nDx, unsigned int nDy)
{
    // Takes effect when the tiles are next placed, through SetModeRect or CalculateTileRects.
    m_nRulerDx = nDx;
    m_nRulerDy = nDy;
}

void CMode::GetRulerSize(unsigned int& nDx, unsigned int& nDy) const
{
    nDx = m_nRulerDx;
    nDy = m_nRulerDy;
}
