#include "QtSupport.h"

#include <QApplication>

#include <clocale>
#include <string>

bool EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // Qt's application object adopts the environment's locale; numbers must stay C.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Tools and tests that get here never need a display.
    static int argc = 3;
    static char name[] = "lumora";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    // Lives until the process ends, as an application object would.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    std::setlocale(LC_ALL, locale.c_str());
    return true;
}

bool EnsureWidgetApplication()
{
    return EnsureGuiApplication() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
