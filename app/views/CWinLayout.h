#pragma once

// Tile layout of the image views: a grid of tiles, each mapping the visible part of its image
// (the source rectangle, image pixels) onto a view rectangle (the destination). Pure geometry:
// the views tell the tiles their image sizes and ruler bands and read the rectangles back.

#include "core/CRect.h"

#include <vector>

class CTile
{
public:
    CTile() = default;

    // Both scales become s; the image is centred again.
    void SetScale(double dScale);
    // The smaller of the two scales.
    double GetScale() const;
    void CalculateRects(double dScaleX, double dScaleY);
    // Largest scale (at most 1.0) at which the whole image fits the image area.
    void FitScale();

    void SetImageDimensions(unsigned int nColumns, unsigned int nRows);
    void GetImageDimensions(unsigned int& nColumns, unsigned int& nRows) const;
    unsigned int GetImageColumns() const { return m_nImageColumns; }
    unsigned int GetImageRows() const { return m_nImageRows; }

    const CRect& GetTileRect() const { return m_rcTile; }
    const CRect& GetImageAreaRect() const { return m_rcImageArea; }
    const CRect& GetSourceRect() const { return m_rcSource; }
    const CRect& GetDestRect() const { return m_rcDest; }
    // Scrolling replaces the visible part.
    void SetSourceRect(const CRect& rect) { m_rcSource = rect; }

    // View position of the centre of image column 0 (row 0) as the tile draws it, where the
    // rulers and the grid count from: a tick lands on the centre of the pixel it counts.
    double GetImageOriginX() const;
    double GetImageOriginY() const;

    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    CRect m_rcTile;
    CRect m_rcImageArea;
    CRect m_rcSource;
    CRect m_rcDest;
    unsigned int m_nImageColumns = 0;
    unsigned int m_nImageRows = 0;
};

class CMode
{
public:
    CMode() = default;
    ~CMode();
    CMode(const CMode&) = delete;
    CMode& operator=(const CMode&) = delete;

    void SetLayout(unsigned int nRows, unsigned int nColumns, unsigned int nFirstTileSize);
    // 1: three tiles, 2: four tiles.
    void SetSpecialLayout(unsigned int nLayout);
    void GetLayout(unsigned int& nRows, unsigned int& nColumns, unsigned int& nFirstTileSize) const;
    unsigned int GetSpecialLayout() const { return m_nSpecialLayout; }

    void CreateTiles();
    void SetModeRect(const CRect& rect, bool bFit = false);
    const CRect& GetModeRect() const { return m_rcModeRect; }
    void CalculateTileRects(bool bFit);

    unsigned int GetTileCount() const { return static_cast<unsigned int>(m_vTile.size()); }
    CTile* GetTile(unsigned int nIndex) const;
    void SetTileImageDimensions(unsigned int nIndex, unsigned int nColumns, unsigned int nRows);

    void SetRulerSize(unsigned int nDx, unsigned int nDy);
    void GetRulerSize(unsigned int& nDx, unsigned int& nDy) const;
    void SetFirstVisible(unsigned int n) { m_nFirstVisible = n; }
    unsigned int GetFirstVisible() const { return m_nFirstVisible; }
    void SetFrameCount(unsigned int n) { m_nFrameCount = n; }
    unsigned int GetFrameCount() const { return m_nFrameCount; }

private:
    void PlaceTile(CTile* pTile, CRect rect);
    void DeleteTiles();

    CRect m_rcModeRect;
    unsigned int m_nRows = 1;
    unsigned int m_nColumns = 1;
    unsigned int m_nFirstTileSize = 1;
    unsigned int m_nFirstVisible = 0;
    unsigned int m_nFrameCount = 0;
    unsigned int m_nActiveFrame = 0;
    unsigned int m_nActiveTile = 0;
    unsigned int m_nSpecialLayout = 0;
    unsigned int m_nRulerDx = 0;
    unsigned int m_nRulerDy = 0;
    std::vector<CTile*> m_vTile;
};
