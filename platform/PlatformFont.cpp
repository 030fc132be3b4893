#include "PlatformFont.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <clocale>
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

bool EnsureGuiApplication()
{
  if (QCoreApplication::instance())
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // Qt's application object adopts the environment's locale; numbers must stay C.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  // It only measures text, so it never needs a display.
  static int argc = 3;
  static char name[] = "lumora";
  static char option[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  // Lives until the process ends, as an application object would.
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
  std::setlocale(LC_ALL, locale.c_str());
  return true;
}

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

double PlatformFont::TextWidth(const std::string& family, double pointSize, const std::string& text)
{
  if (!(pointSize > 0.0) || text.empty())
    return 0.0;
  // Fonts need a GUI application object; a console-only one cannot measure.
  if (!EnsureGuiApplication())
    return 0.0;
  QFont font(QString::fromStdString(SubstituteFamily(family)));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
  const QFontMetricsF metrics(font);
  return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
