// The shell's tests share one application object, as the program does.

#include "shell/AppDelegate.h"
#include "shell/ProcessLocale.h"

#include <QApplication>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions()
{
    // OpenSSL keeps the random generator's state of the dispatch pool's threads (UIDs of
    // reformatted files) for the process's lifetime, like fontconfig its caches.
    return "leak:libfontconfig.so\nleak:libcrypto.so\n";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    ResetLocaleExceptCType();
    // No test listens on a fixed port: without a stored "Client Port" the engine starts
    // without its listener.
    AppDelegate::m_nDefaultListenerPort = 0;
    return RUN_ALL_TESTS();
}
