#pragma once

// Cine playback of the active series: forwards, backwards, looped, back and forth (sweep) and
// fast forward, at the frame time of the active frame's file. One repeating timer of the main
// thread steps the series through the Image menu's stepping, so the views and the synchronised
// series follow. Every tick shows the next frame, so that no frame is skipped: when the timer
// falls behind, the frame time stretches.

#include <QObject>

#include <memory>

class AppDelegate;
class CDicomSeries;
class PlatformTimer;

class Cine : public QObject
{
    Q_OBJECT
public:
    enum Mode
    {
        Play = 0,
        PlayReverse = 1,
        Loop = 2,
        Sweep = 3,
        FastForward = 4
    };

    explicit Cine(AppDelegate& delegate);
    ~Cine() override;

    // The delegate's cine player; null before the commands are registered.
    static Cine* of(const AppDelegate& delegate);
    // Playback interval in seconds: the file's frame time (66.7 ms without one), half of it for
    // the sweep (33.3 ms without one).
    static double intervalOf(CDicomSeries* pSeries, bool bSweep);

    void start(int nMode);
    void stop();
    // The timer's action: one step.
    void playMovieTimer();
    bool isPlaying() const;
    int mode() const { return cineTool; }
    int direction() const { return cineDirection; }
    double interval() const { return m_dInterval; }

private:
    // One step in the current mode; false when playback ends.
    bool stepOnce(CDicomSeries& series);
    void end(bool bRestoreTool);

    AppDelegate& m_delegate;
    std::unique_ptr<PlatformTimer> timerMovie;
    int cineTool = 0;
    int cineDirection = 0;
    double m_dInterval = 0;
    unsigned long long m_nSeriesID = 0;
};

void RegisterCineCommands(AppDelegate& delegate);
