#pragma once

// Fonts by family name and size in points. Families the system names that Linux lacks map
// through one substitution table, so that text measures the same on every machine.

#include <string>

class PlatformFont
{
public:
    // The family actually used for a family name: "Geneva", "Lucida Grande", "Arial" and
    // "HelveticaNeue" become "DejaVu Sans"; any other name stands as it is.
    static std::string SubstituteFamily(const std::string& family);

    // Width in points of one line of UTF-8 text drawn in the family at the size (points count as
    // device pixels, so the screen's resolution does not change the result). A family that is
    // not installed measures in the default family. Without an application object one is made
    // on first use (tools and tests) that draws nowhere; the process locale is left as it was.
    static double TextWidth(const std::string& family, double pointSize, const std::string& text);

    // Height in points of one line of text in the family at the size (the font's line spacing);
    // 0 for a size that is not positive.
    static double LineHeight(const std::string& family, double pointSize);
};
