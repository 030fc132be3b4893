// The program entry: the application object, the delegate, the event loop and an orderly end.

#include "AppDelegate.h"
#include "ProcessLocale.h"
#include "ProgramEnd.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    ResetLocaleExceptCType();

    QApplication::setApplicationName("Vistrel");
    QApplication::setApplicationVersion("2.2.1");
    QApplication::setQuitOnLastWindowClosed(true);

    // Files and folders as a file manager passes them.
    QStringList files = QApplication::arguments();
    files.removeFirst();

    int nResult = 0;
    {
        AppDelegate delegate;
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching(files);
        nResult = QApplication::exec();
        delegate.applicationWillTerminate();
    }
    EndThreads();
    return nResult;
}
