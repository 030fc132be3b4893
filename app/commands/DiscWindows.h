#pragma once

// The windows of the CD/DVD and ZIP commands: the CD behaviour dialog, the write progress and
// the burn set-up panel. Each is a window controller run through the scripting seam; main
// thread only. The series chooser is the framework's NSSelectSeries.

#include "PlatformWindowController.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QProgressBar;

// OK (when asked for) and Cancel at the foot of a controller's window, wired to its actions.
void AddStandardButtons(PlatformWindowController& controller, QDialog& window, QLayout& layout, bool withOK = true);

// The disc's autorun behaviour (0, 1 or 2) and the compression of its files (0 JPEG 2000,
// 1 JPEG, 2 as stored).
class NSSelectCDBehavior : public PlatformWindowController
{
public:
    NSSelectCDBehavior();
    int getSelection() const;
    int getCompressionSelection() const;
    void setSelection(int selection);
    void setCompressionSelection(int selection);

    QComboBox* popupBehavior = nullptr;
    QComboBox* popupCompression = nullptr;

protected:
    void buildWindow(QDialog& window) override;
};

// Progress of writing the chosen series: one bar for the series, one for the files of the one
// being written. Cancel sets a flag that the writer reads between files.
class NSWriteSeries : public PlatformWindowController
{
public:
    NSWriteSeries();
    void setSeriesMaxValue(long value);
    void setSeriesPosition(long value);
    void setSeriesText(const std::string& text);
    void setFileMaxValue(long value);
    void setFilePosition(long value);
    void setFileText(const std::string& text);
    bool getCancel() const { return m_bCancel; }
    void onButtonCancel() override;

    // Tests see every step of the writer (after the texts are set, before the pump).
    static void setStepObserver(std::function<void(NSWriteSeries&)> observer);
    static void notifyStep(NSWriteSeries& window);

    QLabel* textSeries = nullptr;
    QLabel* textFile = nullptr;
    QProgressBar* progressSeries = nullptr;
    QProgressBar* progressFile = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    // The close box and Esc cancel; the window stays up until the writer ends its session.
    void windowCloseRequested() override;

private:
    bool m_bCancel = false;
};

// The burn set-up: the drive to burn onto (the drives found, or an address typed in, such as
// "stdio:/path/disc.iso" for an image file) and the disc's name.
class NSBurnSetup : public PlatformWindowController
{
public:
    NSBurnSetup();
    std::string getDrive() const;
    void setDrive(const std::string& address);
    std::string getVolumeName() const;

    QComboBox* popupDrive = nullptr;
    QComboBox* fieldVolume = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
