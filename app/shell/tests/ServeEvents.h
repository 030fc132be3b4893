#pragma once

// Serving the event loop while work finishes elsewhere (decode tasks, loaders, timers).

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

// Serves events until the condition holds or the limit passes; true when it holds. Bounded by
// the clock rather than by a count of turns: a turn with no event pending returns at once, so on
// a busy machine a count runs out long before the work it waits for.
template <typename Condition> bool ServeEventsUntil(Condition condition, int limitMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < limitMs)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!condition())
            QThread::msleep(1);
    }
    return condition();
}
