/*
 * Draws masks as text and checks a region's mask, outline, bounding rectangle, pixel count and
 * undo stack against one another. MaskRulesHold runs StateRulesHold on the live region and then on
 * its undo entries; the latter recomputes everything from the mask bytes and compares it with the
 * stored members. A failure carries the mask as text, so the broken spot can be seen in the test
 * log. The check reads the region without changing it and can follow any operation.
 */
#pragma once

// Test support for MCRegion: the check of the mask rules that every finished operation
// must leave behind, and ASCII-art masks ('#' selected, '.' not) as fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/MCRegion.h"

namespace region_test
{

// A mask drawn as rows of text: '#' (or 'o') is 255, anything else 0.
struct Art
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;

    // The first row fixes the width. A row of another length is reported with EXPECT, since the
    // ASSERT macros cannot be used in a constructor, and its bytes are still appended, which
    // shifts the rows after it.
    Art(std::initializer_list<const char*> rows)
    {
        for (const char* row : rows)
        {
            const std::string text(row);
            if (width == 0)
                width = static_cast<int>(text.size());
            EXPECT_EQ(static_cast<int>(text.size()), width) << "ragged art row " << height;
            for (char c : text)
                bytes.push_back(c == '#' || c == 'o' ? 255 : 0);
            ++height;
        }
    }
    Art(int w, int h, unsigned char value) : width(w), height(h), bytes(static_cast<size_t>(w) * h, value) {}

    unsigned char* data() { return bytes.data(); }
    // Row-major access without a bounds check; x and y must lie inside the mask.
    unsigned char& at(int x, int y) { return bytes[static_cast<size_t>(y) * width + x]; }
    std::string Text() const
    {
        std::string text;
        for (int y = 0; y < height; ++y)
        {
            // Any non-zero byte prints as '#', so border marks and inside pixels look the same
            // here.
            for (int x = 0; x < width; ++x)
                text += bytes[static_cast<size_t>(y) * width + x] ? '#' : '.';
            text += '\n';
        }
        return text;
    }
};

// The region's mask as text: 'o' border (128), '#' inside (255), '.' not selected, and
// the digit 6 for a left-over 64. A region without a mask prints as "(no mask)".
inline std::string MaskText(const MCRegion& region)
{
    if (!region.m_lpImage)
        return "(no mask)\n";
    std::string text;
    for (int y = 0; y < region.m_nYDim; ++y)
    {
        for (int x = 0; x < region.m_nXDim; ++x)
        {
            const unsigned char v = region.m_lpImage[static_cast<size_t>(y) * region.m_nXDim + x];
            // A '?' stands for a value outside the known four, so a damaged mask can still be
            // printed.
            text += v == 0 ? '.' : v == 128 ? 'o' : v == 255 ? '#' : v == 64 ? '6' : '?';
        }
        text += '\n';
    }
    return text;
}

// The selected pixels as text in the notation of Art ('#' selected, '.' not).
inline std::string SelectionText(const MCRegion& region)
{
    if (!region.m_lpImage)
        return "(no mask)\n";
    std::string text = MaskText(region);
    for (char& c : text)
        if (c == 'o')
            c = '#';
    return text;
}

// Ends each row with a newline, as SelectionText does, so the two strings compare directly.
inline std::string ArtText(std::initializer_list<const char*> rows)
{
    std::string text;
    for (const char* row : rows)
        text += std::string(row) + "\n";
    return text;
}

// Stops at the first broken rule. The order matters: later checks index the mask and the point
// array, and rely on the earlier ones for a positive size and a non-null array.
inline ::testing::AssertionResult StateRulesHold(const MCRegion& r, bool outlineOnlyAllowed)
{
    auto fail = [&r](const std::string& what) { return ::testing::AssertionFailure() << what << "\n" << MaskText(r); };
    if (!r.m_lpImage)
    {
        // Points without a mask are an outline still being drawn, which is accepted just when the
        // caller allows it.
        if (r.m_nPointsNum != 0 && !outlineOnlyAllowed)
            return fail("outline points without a mask: " + std::to_string(r.m_nPointsNum));
        if ((r.m_nPointsNum == 0) != (r.m_lpPoint == nullptr))
            return fail("point count and point array disagree");
        // An empty region may carry a pixel count of 0 or 1; other counts are left over from an
        // earlier selection.
        if (r.m_nPointsNum == 0 && r.m_nPixels != 0 && r.m_nPixels != 1)
            return fail("empty region counts pixels: " + std::to_string(r.m_nPixels));
        return ::testing::AssertionSuccess();
    }
    const int w = r.m_nXDim, h = r.m_nYDim;
    if (w <= 0 || h <= 0)
        return fail("mask without area");
    auto at = [&](int x, int y) { return r.m_lpImage[static_cast<size_t>(y) * w + x]; };
    int64_t selected = 0;
    // The box starts inside out, so the first selected pixel sets all four sides.
    int left = w, top = h, right = -1, bottom = -1;
    std::set<std::pair<int, int>> border;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const unsigned char v = at(x, y);
            if (v != 0 && v != 128 && v != 255)
                return fail("value " + std::to_string(v) + " at " + std::to_string(x) + "," + std::to_string(y));
            if (v == 0)
                continue;
            ++selected;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            // A border pixel lies on the image edge or has an unselected neighbour left, right,
            // above or below; a diagonal gap does not count. The edge tests come first because
            // they keep at() from reading outside the mask.
            const bool touches = x == 0 || y == 0 || x == w - 1 || y == h - 1 || at(x - 1, y) == 0 ||
                                 at(x + 1, y) == 0 || at(x, y - 1) == 0 || at(x, y + 1) == 0;
            if (touches != (v == 128))
                return fail(std::string(touches ? "unmarked border pixel" : "border mark inside") + " at " +
                            std::to_string(x) + "," + std::to_string(y));
            if (v == 128)
                border.insert({x, y});
        }
    }
    // An empty selection has to be stored as a null mask, not as a mask full of zeros.
    if (selected == 0)
        return fail("a mask that selects nothing");
    if (r.m_nPointsNum <= 0 || !r.m_lpPoint)
        return fail("a mask without outline points");
    // A set, because an outline may list a pixel more than once, as a rectangle does with its
    // corners.
    std::set<std::pair<int, int>> listed;
    for (int i = 0; i < r.m_nPointsNum; ++i)
    {
        const _POINT p = r.m_lpPoint[i];
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h || at(p.x, p.y) != 128)
            return fail("outline point " + std::to_string(i) + " (" + std::to_string(p.x) + "," + std::to_string(p.y) +
                        ") is no border pixel");
        listed.insert({p.x, p.y});
    }
    // Every listed point has already proved to be a border pixel, so a difference can only mean
    // missing ones, and the sizes give their number.
    if (listed != border)
        return fail("outline misses " + std::to_string(border.size() - listed.size()) + " border pixels");
    // Right and bottom are the last selected column and row, not one past them: columns 1 to 6
    // give right = 6.
    if (r.m_rcOuter != CRect(left, top, right, bottom))
        return fail("bounding rectangle (" + std::to_string(r.m_rcOuter.left) + "," + std::to_string(r.m_rcOuter.top) +
                    "," + std::to_string(r.m_rcOuter.right) + "," + std::to_string(r.m_rcOuter.bottom) + ") != (" +
                    std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
                    std::to_string(bottom) + ")");
    if (r.m_nPixels != selected)
        return fail("pixel count " + std::to_string(r.m_nPixels) + " != " + std::to_string(selected));
    return ::testing::AssertionSuccess();
}

// The rules of a finished operation for the region and every recorded state.
inline ::testing::AssertionResult MaskRulesHold(const MCRegion& r, bool outlineOnlyAllowed = false)
{
    if (auto state = StateRulesHold(r, outlineOnlyAllowed); !state)
        return state;
    // The index may be -1, but must stay below the level count, and the array exists exactly when
    // there are levels.
    if (r.m_nUndoLevels < 0 || r.m_nUndoIndex < -1 || r.m_nUndoIndex >= r.m_nUndoLevels ||
        (r.m_nUndoLevels > 0) != (r.m_lpRegion != nullptr))
        return ::testing::AssertionFailure() << "undo stack " << r.m_nUndoIndex << " of " << r.m_nUndoLevels;
    for (int i = 0; i < r.m_nUndoLevels; ++i)
    {
        const MCRegion* entry = r.m_lpRegion[i];
        // Recorded states are flat: an entry with a stack of its own would nest the history.
        if (!entry || entry->m_nUndoLevels != 0)
            return ::testing::AssertionFailure() << "undo entry " << i << " missing or with its own stack";
        // The allowance for a bare outline covers the live region alone; a recorded state must
        // have a mask or be empty.
        if (auto state = StateRulesHold(*entry, false); !state)
            return state << "(undo entry " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

// A closed outline through the given corners, as the view draws a polygon.
inline void DrawOutline(MCRegion& outline, std::initializer_list<_POINT> corners)
{
    // The old points go first, because the loop below appends from m_nPointsNum and needs it to be
    // 0.
    outline.ClearRegionPoints();
    outline.m_lpPoint = static_cast<_POINT*>(std::malloc(sizeof(_POINT) * corners.size()));
    for (const _POINT& p : corners)
        outline.m_lpPoint[outline.m_nPointsNum++] = p;
    // Fills in the pixels between the corners and back to the first one; the four corners of an 11
    // x 11 square become 44 points.
    outline.ConnectRegionPoints();
}

} // namespace region_test
