/*
 * Measures text with Qt's font metrics after passing the family through one substitution table.
 * Both measurements build their font in one helper that sets the size in pixels, and they answer 0
 * when no GUI application can be had.
 */
#include "PlatformFont.h"
#include "QtSupport.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace
{

struct Substitution
{
    const char* family;
    const char* replacement;
};

const Substitution kSubstitutions[] = {
    {"Geneva", "DejaVu Sans"},
    {"Lucida Grande", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},
    {"HelveticaNeue", "DejaVu Sans"},
};

} // namespace

std::string PlatformFont::SubstituteFamily(const std::string& family)
{
    for (const Substitution& entry : kSubstitutions)
    {
        if (family == entry.family)
            return entry.replacement;
    }
    return family;
}

namespace
{

QFont MakeFont(const std::string& family, double pointSize)
{
    QFont font(QString::fromStdString(PlatformFont::SubstituteFamily(family)));
    // The pixel size is a whole number of at least 1: 12.4 measures as 12, 12.5 as 13 and 0.3 as
    // 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    return font;
}

} // namespace

double PlatformFont::TextWidth(const std::string& family, double pointSize, const std::string& text)
{
    // Written as a negated comparison so that a NaN size answers 0 as well.
    if (!(pointSize > 0.0) || text.empty())
        return 0.0;
    // Fonts need a GUI application object; a console-only one cannot measure.
    if (!EnsureGuiApplication())
        return 0.0;
    const QFontMetricsF metrics(MakeFont(family, pointSize));
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double PlatformFont::LineHeight(const std::string& family, double pointSize)
{
    if (!(pointSize > 0.0) || !EnsureGuiApplication())
        return 0.0;
    return QFontMetricsF(MakeFont(family, pointSize)).lineSpacing();
}
