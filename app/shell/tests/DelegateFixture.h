#pragma once

// A delegate launched as the program launches it, over a temporary home folder and settings
// file, and shut down as the program ends. Fixtures call Launch from SetUp and ShutDown from
// TearDown, with their own steps around them.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "shell/tests/ServeEvents.h"

#include "shell/AppDelegate.h"
#include "shell/NSMainWindow.h"

#include "PlatformInteraction.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <memory>

// A left click in the middle of the widget, as the mouse gives it.
inline void ClickWithMouse(QWidget& widget)
{
    const QPointF at = QRectF(widget.rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
}

// A file manager's drag of the paths: it enters the widget and is dropped in its middle.
inline void DropPaths(QWidget& widget, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at(widget.width() / 2, widget.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// The framework's progress window is up.
inline bool ProgressWindowShows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
            return true;
    return false;
}

// Runs the work with a zero-interval timer and answers how many of its ticks came while the
// framework's progress window was up.
template <typename Work> int TicksUnderProgress(Work work)
{
    int nTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&nTicks]
                     {
                         if (ProgressWindowShows())
                             ++nTicks;
                     });
    timer.start(0);
    work();
    timer.stop();
    return nTicks;
}

class DelegateFixture : public testing::Test
{
protected:
    // The files or folders are the ones the program is started with; unless told otherwise the
    // session starts once their series are complete.
    void Launch(const QStringList& files = {}, bool bWaitForTheSeries = true)
    {
        ReleaseModifierKeys();
        ::setenv("HOME", m_dir.File("").c_str(), 1);
        UserDefaults::SetFilePath(m_dir.File("settings.json"));
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->awakeFromNib();
        m_delegate->applicationDidFinishLaunching(files);
        QApplication::processEvents();
        // The series of folders given fill in the background.
        if (bWaitForTheSeries)
            ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); });
    }

    // Key events that tests send leave their modifiers in the application's keyboard state, which
    // item views read for their selections; every session starts with no key held.
    static void ReleaseModifierKeys()
    {
        QWidget receiver;
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        {
            QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier);
            QApplication::sendEvent(&receiver, &key);
        }
    }

    void ShutDown()
    {
        m_delegate->getMainWindow()->close();
        QApplication::processEvents();
        m_delegate->applicationWillTerminate();
        m_delegate.reset();
        UserDefaults::SetFilePath("");
    }

    dicomfile_test::TempDir m_dir;
    ScriptedInteraction m_script;
    std::unique_ptr<AppDelegate> m_delegate;
};
