/*
 * Decodes the annotation's bytes with the given character set, cuts the text at its line breaks
 * and measures each piece in the annotation font. The widest piece and the number of pieces give
 * the size.
 */
#include "ui/common/AnnotationTextExtent.h"

#include "PlatformFont.h"
#include "dicom/NSDicomString.h"
#include "series/CAnnotation.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <string>

CSize GetTextExtent(CAnnotation& annotation, CStringA charset)
{
    const int size = GetAnnotationFontSize(static_cast<int>(annotation.GetImageWidth()));
    const char* bytes = annotation.GetText();
    const std::string text = bytes != nullptr ? NSDicomString::getString(bytes, charset) : std::string();

    double width = 0.0;
    int lines = 0;
    size_t start = 0;
    while (true)
    {
        // A break at the very end still opens a last, empty line: "A\r\nB" and "A\n" both count
        // two lines. Empty or null text counts one, so it still gets a line's height.
        const size_t end = text.find_first_of("\r\n", start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        width = std::max(width, PlatformFont::TextWidth(strAnnotationFontName, size, line));
        ++lines;
        if (end == std::string::npos)
            break;
        // CR LF ends one line, not two.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    const double height = lines * PlatformFont::LineHeight(strAnnotationFontName, size);
    return CSize(static_cast<int>(width), static_cast<int>(height));
}
